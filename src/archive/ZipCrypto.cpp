/*
 * Implements a byte-wise stream cipher: the constructor seeds three keys and stirs in each
 * password byte, and Encrypt and Decrypt xor every byte with a key-stream byte taken from the
 * third key, then feed the plaintext byte back into all three keys. Since the keys change with
 * each byte, one object must process an entry's header and data in order.
 */
#include "archive/ZipCrypto.h"

#include <array>

namespace kv {

namespace {

// Computed at compile time: each index passes through eight shift-and-xor steps, giving a
// byte-at-a-time CRC table.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t Crc32Byte(uint32_t crc, uint8_t b) {
    return kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

}  // namespace

CZipCrypto::CZipCrypto(std::string_view password) {
    keys_[0] = 0x12345678u;
    keys_[1] = 0x23456789u;
    keys_[2] = 0x34567890u;
    for (char c : password) Update(static_cast<uint8_t>(c));
}

uint8_t CZipCrypto::StreamByte() const {
    // Only the low 16 bits of the third key count; setting bit 1 keeps temp nonzero.
    const uint32_t temp = (keys_[2] & 0xFFFF) | 2;
    return static_cast<uint8_t>(((temp * (temp ^ 1)) >> 8) & 0xFF);
}

void CZipCrypto::Update(uint8_t plain) {
    keys_[0] = Crc32Byte(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc32Byte(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

void CZipCrypto::Encrypt(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t plain = data[i];
        data[i] = plain ^ StreamByte();
        // The plaintext, not the ciphertext, updates the keys, so Decrypt stays in step with
        // Encrypt.
        Update(plain);
    }
}

void CZipCrypto::Decrypt(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t plain = data[i] ^ StreamByte();
        data[i] = plain;
        Update(plain);
    }
}

void CZipCrypto::MakeHeader(uint32_t crc, const uint8_t random[10], uint8_t header[kHeaderSize]) {
    // Bytes 10 and 11 are the CRC's top two bytes; byte 11 is the check byte CheckHeader compares.
    for (int i = 0; i < 10; ++i) header[i] = random[i];
    header[10] = static_cast<uint8_t>((crc >> 16) & 0xFF);
    header[11] = static_cast<uint8_t>((crc >> 24) & 0xFF);
    Encrypt(header, kHeaderSize);
}

bool CZipCrypto::CheckHeader(const uint8_t header[kHeaderSize], uint8_t check) {
    uint8_t plain[kHeaderSize];
    // Decrypting a copy leaves the caller's header untouched, but the keys still advance past its
    // 12 bytes, so later Decrypt calls continue with the entry data.
    for (size_t i = 0; i < kHeaderSize; ++i) plain[i] = header[i];
    Decrypt(plain, kHeaderSize);
    return plain[kHeaderSize - 1] == check;
}

}  // namespace kv
