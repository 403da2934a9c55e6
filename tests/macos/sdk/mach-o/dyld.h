// Syntax-check declarations of the dyld call Voxlet uses (its own executable's path).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int _NSGetExecutablePath(char* buf, uint32_t* bufsize);

#ifdef __cplusplus
}
#endif
