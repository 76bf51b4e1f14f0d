#pragma once

// Whether the test runs in the sanitized build. AddressSanitizer keeps freed memory in quarantine,
// so resident figures say little under it, and its runtime needs file descriptors of its own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool underAddressSanitizer = true;
#else
inline constexpr bool underAddressSanitizer = false;
#endif
#else
inline constexpr bool underAddressSanitizer = false;
#endif
