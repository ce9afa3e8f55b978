/*
 * Turns libsodium's random bytes into hex text and reads the system clock, which can step
 * backwards when adjusted; the two share no state.
 */
#include "text/stamps.hpp"

#include <sodium.h>

#include <chrono>

#include "text/encoding.hpp"

namespace corvane::engine::stamps {

std::string random_hex(std::size_t bytes) {
  text::init_sodium();
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // sodium_bin2hex also writes a closing NUL, so 16 bytes need room for 33 characters; the resize
  // below drops it, leaving 32.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  hex.resize(bytes * 2);
  return hex;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace corvane::engine::stamps
