#pragma once
// CZipCrypto is the traditional (PKWARE) zip encryption of one entry: three
// 32-bit keys seeded from the password, a 12-byte encryption header whose
// last byte checks the password, then a byte-wise stream cipher. It is done
// here rather than by minizip because the packaged minizip's own cipher
// works on a CRC table of the wrong width and writes entries no other tool
// can read. Not thread-safe: one object per entry.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv {

class CZipCrypto {
  public:
    static constexpr size_t kHeaderSize = 12;

    explicit CZipCrypto(std::string_view password);

    // Builds the encrypted header of an entry whose check byte is the high
    // byte of crc, from 10 random bytes.
    void MakeHeader(uint32_t crc, const uint8_t random[10], uint8_t header[kHeaderSize]);
    // Decrypts a header; true when its check byte equals check.
    bool CheckHeader(const uint8_t header[kHeaderSize], uint8_t check);

    void Encrypt(uint8_t* data, size_t size);
    void Decrypt(uint8_t* data, size_t size);

  private:
    uint8_t StreamByte() const;
    void Update(uint8_t plain);

    uint32_t keys_[3];
};

}  // namespace kv
