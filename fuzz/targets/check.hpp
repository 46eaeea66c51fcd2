// What a fuzz target asserts beyond "no crash": a broken property prints why and aborts, which the
// fuzzer keeps as a crash input and the replay test reports as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>

#define VELM_FUZZ_CHECK(condition, why)                                                  \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "property broken at %s:%d: %s\n", __FILE__, __LINE__, (why)); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)
