// Syntax-check stand-in for macOS's <sys/stat.h>: the system's own header, with the modification
// time under the name macOS gives it (struct stat's st_mtimespec; glibc calls it st_mtim).
#pragma once
#include_next <sys/stat.h>

#define st_mtimespec st_mtim
