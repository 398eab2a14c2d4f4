// How much work a test whose cost grows with its frames, cycles or pictures does in this build. Under
// a sanitizer each of them costs many times its release-build time, so such tests run fewer there;
// what a smaller run still proves is said beside each use.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kTestSanitized = true;
#else
inline constexpr bool kTestSanitized = false;
#endif

// `release` in the release build, `sanitized` under a sanitizer.
constexpr int TestScaled(int release, int sanitized)
{
    return kTestSanitized ? sanitized : release;
}
