/*
 * Hashes bytes with SHA-256, converts them to and from base64, and checks, repairs and cuts UTF-8
 * text. Hashing and base64 go through libsodium, which is set up once on first use; a running hash
 * does this in its constructor, before bytes are added. Checking and repairing share one strict
 * sequence decoder, while the two cutting functions look only at lead and continuation bits.
 */
#include "text/encoding.hpp"

#include <sodium.h>

#include <cstdint>
#include <mutex>

namespace corvane::engine::text {

void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only fails when no random source exists at all; the hashing and encodings work regardless.
    if (sodium_init() < 0) return;
  });
}

std::string sha256_hex(std::string_view bytes) {
  init_sodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Two hex digits for each of the 32 digest bytes and a terminating NUL: 65 bytes.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

struct Sha256::State {
  crypto_hash_sha256_state hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  init_sodium();
  crypto_hash_sha256_init(&state_->hash);
}

// Defined here because unique_ptr needs the complete State type to delete it.
Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
  crypto_hash_sha256_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Ends the running hash, so call it once, after the last add(); the state isn't started again.
std::string Sha256::hex() {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state_->hash, digest);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string base64_encode(std::string_view bytes) {
  init_sodium();
  // The length counts the NUL: 3 bytes give 5, cut to 4 characters below.
  const std::size_t len = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(len - 1);  // the encoder writes a terminating NUL
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  init_sodium();
  if (text.empty()) return std::string();
  // Room for any input: 8 characters reserve 9 bytes and decode to at most 6.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder can stop at a foreign character and still succeed, so the
  // whole text must have been used up.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

namespace {
// Length of the valid UTF-8 sequence at `i`, or 0 when none starts there.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  std::uint32_t cp;
  // The lead byte gives the length and top bits. E2 82 AC starts with 2, then becomes 0x82 and
  // 0x20AC.
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms (C0 AF would be 0x2F, below 0x80), surrogates and values past Unicode's
  // end.
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
}  // namespace

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_sequence(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_sanitize(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_sequence(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moving on by one byte keeps valid text after a broken sequence: E2 82 41 becomes two
      // replacement characters and "A".
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::size_t utf8_cut(std::string_view bytes, std::size_t n) {
  if (n >= bytes.size()) return bytes.size();
  std::size_t cut = n;
  // Steps back while the first byte left out is a continuation byte. For 61 E2 82 AC and n = 3,
  // the cut moves from 3 to 1.
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80; ++back) --cut;
  return cut;
}

std::size_t utf8_whole_prefix(std::string_view bytes) {
  // Find the start of the last sequence (at most 3 bytes back) and keep it only when it is whole.
  std::size_t i = bytes.size();
  for (int back = 0; back < 4 && i > 0; ++back) {
    const auto c = static_cast<unsigned char>(bytes[i - 1]);
    if ((c & 0xC0) != 0x80) {
      // An invalid lead byte counts as whole, so only a cut-off ending is dropped: 61 E2 82 needs
      // three bytes from E2, has two, and gives 1.
      std::size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
      return bytes.size() - (i - 1) >= need ? bytes.size() : i - 1;
    }
    --i;
  }
  return bytes.size();
}

std::size_t json_escaped_size(std::string_view text) {
  std::size_t size = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') size += 2;
    else if (c < 0x20) size += 6;
    else size += 1;
  }
  return size;
}

}  // namespace corvane::engine::text
