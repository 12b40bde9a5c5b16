/*
 * Implements the AES-128 counter-mode engine on two block ciphers with the same output: round
 * tables built at run time, and AES-NI intrinsics that run only after CPUID reports the
 * instructions. SelectHardware makes the choice once per process, and each CAesCtr copies it at
 * construction. Load must come before Process: it copies key and counter and expands the key for
 * the chosen path. Process then encrypts the counter into key stream, XORs that into the data and
 * leaves the counter on the next unused block.
 */
#include "crypto/AesCtr.h"

#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <cpuid.h>
#include <smmintrin.h>
#include <wmmintrin.h>
#define KV_AES_HARDWARE 1
#else
#define KV_AES_HARDWARE 0
#endif

namespace kv {

namespace {

// ---- The table-driven path ------------------------------------------------

// The S-box and the four encryption round tables, computed once from GF(2^8)
// arithmetic (reduction polynomial 0x11B, generator 3, affine constant 0x63).
// Counter mode only ever encrypts, so no decryption tables are built.
struct AesTables {
    uint8_t sbox[256];
    uint32_t te[4][256];

    // Builds exp and log tables for the powers of 3 and inverts through them, mapping 0 to 0. The
    // inverse and four left rotations of it are XORed with the constant, then each S-box byte is
    // spread into the four round tables.
    AesTables() {
        uint8_t exp[256];
        uint8_t log[256] = {};
        uint8_t x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = x;
            log[x] = static_cast<uint8_t>(i);
            x = static_cast<uint8_t>(x ^ Times2(x));  // x * 3
        }
        exp[255] = exp[0];
        for (int i = 0; i < 256; ++i) {
            // The inverse of 3^k is 3^(255-k); for i = 1 the log is 0, and the modulo maps 255
            // back to index 0, giving 1.
            uint8_t inverse = i == 0 ? 0 : exp[(255 - log[i]) % 255];
            uint8_t s = inverse;
            for (int r = 1; r <= 4; ++r)
                s ^= static_cast<uint8_t>((inverse << r) | (inverse >> (8 - r)));
            sbox[i] = static_cast<uint8_t>(s ^ 0x63);
        }
        for (int i = 0; i < 256; ++i) {
            const uint32_t s = sbox[i];
            const uint32_t s2 = Times2(static_cast<uint8_t>(s));
            const uint32_t s3 = s2 ^ s;
            // The MixColumns column (2, 1, 1, 3) of the S-box output.
            const uint32_t word = (s2 << 24) | (s << 16) | (s << 8) | s3;
            // Table t is table 0 rotated right by 8t bits, so one look-up per state byte covers
            // its MixColumns share in whichever row it lands.
            for (int t = 0; t < 4; ++t)
                te[t][i] = t == 0 ? word : (word >> (8 * t)) | (word << (32 - 8 * t));
        }
    }

    static uint8_t Times2(uint8_t v) {
        return static_cast<uint8_t>((v << 1) ^ ((v & 0x80) ? 0x1B : 0x00));
    }
};

const AesTables& Tables() {
    static const AesTables tables;
    return tables;
}

uint32_t LoadBig(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void StoreBig(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Expands the key into 44 big-endian words. The first four are the key, and each later word is the
// word four back XORed with the previous one. On every fourth word, that previous word is first
// rotated left one byte, passed through the S-box and given the round constant in its top byte.
void TableExpandKey(const uint8_t* key, std::array<uint32_t, 44>* w) {
    const AesTables& t = Tables();
    static constexpr uint32_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10,
                                           0x20, 0x40, 0x80, 0x1B, 0x36};
    for (int i = 0; i < 4; ++i) (*w)[i] = LoadBig(key + 4 * i);
    for (int i = 4; i < 44; ++i) {
        uint32_t temp = (*w)[i - 1];
        if (i % 4 == 0) {
            temp = (uint32_t(t.sbox[(temp >> 16) & 0xFF]) << 24) |
                   (uint32_t(t.sbox[(temp >> 8) & 0xFF]) << 16) |
                   (uint32_t(t.sbox[temp & 0xFF]) << 8) | uint32_t(t.sbox[temp >> 24]);
            temp ^= kRcon[i / 4 - 1] << 24;
        }
        (*w)[i] = (*w)[i - 4] ^ temp;
    }
}

// Nine full rounds of sixteen look-ups each, then the final round.
void TableEncrypt(const std::array<uint32_t, 44>& rk, const uint8_t* in, uint8_t* out) {
    const AesTables& t = Tables();
    const auto& T0 = t.te[0];
    const auto& T1 = t.te[1];
    const auto& T2 = t.te[2];
    const auto& T3 = t.te[3];
    uint32_t s0 = LoadBig(in) ^ rk[0];
    uint32_t s1 = LoadBig(in + 4) ^ rk[1];
    uint32_t s2 = LoadBig(in + 8) ^ rk[2];
    uint32_t s3 = LoadBig(in + 12) ^ rk[3];
    for (int r = 1; r < 10; ++r) {
        const uint32_t* k = &rk[4 * r];
        // Each output column takes row r's byte from column (c + r) mod 4, which is ShiftRows; the
        // tables supply SubBytes and MixColumns.
        uint32_t t0 =
            T0[s0 >> 24] ^ T1[(s1 >> 16) & 0xFF] ^ T2[(s2 >> 8) & 0xFF] ^ T3[s3 & 0xFF] ^ k[0];
        uint32_t t1 =
            T0[s1 >> 24] ^ T1[(s2 >> 16) & 0xFF] ^ T2[(s3 >> 8) & 0xFF] ^ T3[s0 & 0xFF] ^ k[1];
        uint32_t t2 =
            T0[s2 >> 24] ^ T1[(s3 >> 16) & 0xFF] ^ T2[(s0 >> 8) & 0xFF] ^ T3[s1 & 0xFF] ^ k[2];
        uint32_t t3 =
            T0[s3 >> 24] ^ T1[(s0 >> 16) & 0xFF] ^ T2[(s1 >> 8) & 0xFF] ^ T3[s2 & 0xFF] ^ k[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    const uint8_t* S = t.sbox;
    // The last round has no MixColumns, so it uses the bare S-box with the same byte selection and
    // round-key words 40 to 43.
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 0xFF]) << 16) |
                (uint32_t(S[(c >> 8) & 0xFF]) << 8) | uint32_t(S[d & 0xFF])) ^
               k;
    };
    StoreBig(out, last(s0, s1, s2, s3, rk[40]));
    StoreBig(out + 4, last(s1, s2, s3, s0, rk[41]));
    StoreBig(out + 8, last(s2, s3, s0, s1, rk[42]));
    StoreBig(out + 12, last(s3, s0, s1, s2, rk[43]));
}

// ---- The hardware path ----------------------------------------------------

#if KV_AES_HARDWARE

bool DetectHardware() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 1 is read only when the processor reports it, and all three feature flags must be set
    // before an intrinsic path is used.
    if (__get_cpuid_max(0, nullptr) < 1) return false;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool aes = (c & (1u << 25)) != 0;
    const bool sse41 = (c & (1u << 19)) != 0;
    const bool ssse3 = (c & (1u << 9)) != 0;
    return aes && sse41 && ssse3;
}

// Lets these functions use the AES and SSE4.1 intrinsics without raising the instruction set of
// the rest of the file.
#define KV_AES_TARGET __attribute__((target("aes,sse4.1")))

KV_AES_TARGET inline __m128i ExpandStep(__m128i key, __m128i generated) {
    // Broadcasts the top lane of the key-generation result to all four lanes. The three shifted
    // XORs make each word the XOR of itself and every lower word of the previous key, matching the
    // table path's chain.
    generated = _mm_shuffle_epi32(generated, 0xFF);
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, generated);
}

KV_AES_TARGET void HardwareExpandKey(const uint8_t* key, __m128i* rk) {
    rk[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
#define KV_EXPAND(i, rcon) rk[i] = ExpandStep(rk[i - 1], _mm_aeskeygenassist_si128(rk[i - 1], rcon))
    KV_EXPAND(1, 0x01);
    KV_EXPAND(2, 0x02);
    KV_EXPAND(3, 0x04);
    KV_EXPAND(4, 0x08);
    KV_EXPAND(5, 0x10);
    KV_EXPAND(6, 0x20);
    KV_EXPAND(7, 0x40);
    KV_EXPAND(8, 0x80);
    KV_EXPAND(9, 0x1B);
    KV_EXPAND(10, 0x36);
#undef KV_EXPAND
}

KV_AES_TARGET inline __m128i HardwareEncrypt(const __m128i* rk, __m128i block) {
    block = _mm_xor_si128(block, rk[0]);
    for (int r = 1; r < 10; ++r) block = _mm_aesenc_si128(block, rk[r]);
    return _mm_aesenclast_si128(block, rk[10]);
}

// Eight blocks in flight: the AES unit is pipelined, so independent blocks
// overlap their rounds.
constexpr size_t kLanes = 8;

KV_AES_TARGET void HardwareProcess(const __m128i* rk, uint8_t* counter, const uint8_t* in,
                                   uint8_t* out, size_t blocks) {
    // Reverses bytes 12..15 so that the counter's big-endian tail becomes a
    // little-endian 32-bit lane that _mm_add_epi32 advances modulo 2^32.
    const __m128i swap = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12);
    __m128i ctr =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter)), swap);
    // Example: 19 blocks run as two batches of eight, then three single blocks in the loop below.
    while (blocks >= kLanes) {
        __m128i b[kLanes];
        // _mm_set_epi32 lists lanes from high to low, so j lands in the lane that the swap maps
        // onto bytes 12..15. A tail of FFFFFFFF plus 1 wraps to 0, with bytes 0..11 untouched.
        for (size_t j = 0; j < kLanes; ++j)
            b[j] = _mm_xor_si128(
                _mm_shuffle_epi8(_mm_add_epi32(ctr, _mm_set_epi32(static_cast<int>(j), 0, 0, 0)),
                                 swap),
                rk[0]);
        for (int r = 1; r < 10; ++r) {
            const __m128i k = rk[r];
            for (size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesenc_si128(b[j], k);
        }
        // Each block's input is loaded before the store at the same offset, so input and output
        // may be one buffer.
        for (size_t j = 0; j < kLanes; ++j) {
            b[j] = _mm_aesenclast_si128(b[j], rk[10]);
            const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), _mm_xor_si128(data, b[j]));
        }
        ctr = _mm_add_epi32(ctr, _mm_set_epi32(static_cast<int>(kLanes), 0, 0, 0));
        in += 16 * kLanes;
        out += 16 * kLanes;
        blocks -= kLanes;
    }
    const __m128i one = _mm_set_epi32(1, 0, 0, 0);
    while (blocks > 0) {
        __m128i k = HardwareEncrypt(rk, _mm_shuffle_epi8(ctr, swap));
        const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(data, k));
        ctr = _mm_add_epi32(ctr, one);
        in += 16;
        out += 16;
        --blocks;
    }
    // Writes the advanced counter back in its big-endian layout, so the next Process call
    // continues from the first unused block.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter), _mm_shuffle_epi8(ctr, swap));
}

KV_AES_TARGET void HardwareEncryptOne(const __m128i* rk, const uint8_t* in, uint8_t* out) {
    __m128i b = HardwareEncrypt(rk, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), b);
}

#else

bool DetectHardware() {
    return false;
}

#endif

// The selection, made once: the hardware path when the processor has it,
// otherwise the tables, which are then built here before any job runs.
bool SelectHardware() {
    // A function-local static, so concurrent first calls still detect only once; building the
    // tables here keeps their cost out of the first encryption.
    static const bool hardware = [] {
        const bool h = DetectHardware();
        if (!h) (void)Tables();
        return h;
    }();
    return hardware;
}

}  // namespace

struct CAesCtr::HardwareSchedule {
#if KV_AES_HARDWARE
    alignas(16) __m128i roundKeys[11];
#endif
};

bool CAesCtr::HardwareAvailable() {
    return SelectHardware();
}
bool CAesCtr::HardwareSelected() {
    return SelectHardware();
}

CAesCtr::CAesCtr(AesPath path) {
    // Both kSelected and kHardware take the process selection; only kTable forces the tables.
    hardware_ = path == AesPath::kTable ? false : SelectHardware();
    if (hardware_) {
        schedule_.reset(new (std::nothrow) HardwareSchedule());
        // Without the aligned schedule the instance runs on the tables, which Tables() builds on
        // first use.
        if (!schedule_) hardware_ = false;
    }
}

CAesCtr::~CAesCtr() {
    // Key material does not outlive the engine.
    volatile uint8_t* k = key_.data();
    for (size_t i = 0; i < key_.size(); ++i) k[i] = 0;
    std::memset(roundKeys_.data(), 0, sizeof(roundKeys_));
    if (schedule_) std::memset(static_cast<void*>(schedule_.get()), 0, sizeof(HardwareSchedule));
}

bool CAesCtr::Load(const uint8_t* key, const uint8_t* counter) {
    if (key == nullptr || counter == nullptr) return false;
    std::memcpy(key_.data(), key, 16);
    std::memcpy(counter_.data(), counter, 16);
#if KV_AES_HARDWARE
    if (hardware_) {
        HardwareExpandKey(key_.data(), schedule_->roundKeys);
        loaded_ = true;
        return true;
    }
#endif
    TableExpandKey(key_.data(), &roundKeys_);
    loaded_ = true;
    return true;
}

void CAesCtr::AdvanceCounter(AesBlock* counter, uint32_t n) {
    // Example: a tail 00 00 00 FF plus 1 becomes 00 00 01 00, and FF FF FF FF plus 1 becomes all
    // zero.
    StoreBig(counter->data() + 12, LoadBig(counter->data() + 12) + n);
}

void CAesCtr::EncryptBlock(const uint8_t in[16], uint8_t out[16]) const {
#if KV_AES_HARDWARE
    if (hardware_) {
        HardwareEncryptOne(schedule_->roundKeys, in, out);
        return;
    }
#endif
    TableEncrypt(roundKeys_, in, out);
}

size_t CAesCtr::Process(const uint8_t* input, size_t length, uint8_t* output,
                        size_t outputCapacity) {
    // Every rejection returns before the counter moves, so a refused call leaves the key stream
    // where it was.
    if (!loaded_ || length % 16 != 0 || outputCapacity < length) return 0;
    if (length == 0) return 0;
    if (input == nullptr || output == nullptr) return 0;
    const size_t blocks = length / 16;
#if KV_AES_HARDWARE
    if (hardware_) {
        HardwareProcess(schedule_->roundKeys, counter_.data(), input, output, blocks);
        return length;
    }
#endif
    uint8_t stream[16];
    for (size_t b = 0; b < blocks; ++b) {
        // The counter block is encrypted, XORed in and then advanced. Each input byte is read
        // before the same index is written, so in-place use works.
        TableEncrypt(roundKeys_, counter_.data(), stream);
        for (int i = 0; i < 16; ++i) output[16 * b + i] = input[16 * b + i] ^ stream[i];
        AdvanceCounter(&counter_, 1);
    }
    return length;
}

}  // namespace kv
