#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property is a crash for libFuzzer: it keeps the input and stops.
#define KWZ_FUZZ_CHECK(condition, ...)                                                         \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                                 \
            std::fprintf(stderr, "\n");                                                        \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
