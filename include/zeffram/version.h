/**
 * \file
 * The library's version: the one place it is written.
 *
 * CMake reads the project version from these lines, and GetZefframVersion
 * (zeffram.h) reports the version the loaded library was built as, which may
 * differ from these macros when a program runs against another build.
 * Valid C and C++; includes nothing.
 */
#ifndef ZEFFRAM_VERSION_H_
#define ZEFFRAM_VERSION_H_

/** Major version: grows with changes that break programs or the wire. */
#define ZEFFRAM_VERSION_MAJOR 0
/** Minor version: grows with additions. */
#define ZEFFRAM_VERSION_MINOR 3
/** Patch version: grows with fixes. */
#define ZEFFRAM_VERSION_PATCH 0
/** The version as text, "MAJOR.MINOR.PATCH". */
#define ZEFFRAM_VERSION_STRING "0.3.0"

/** One number that grows with every release: 0x00MMmmpp. */
#define ZEFFRAM_VERSION_NUMBER \
    ((ZEFFRAM_VERSION_MAJOR << 16) | (ZEFFRAM_VERSION_MINOR << 8) | ZEFFRAM_VERSION_PATCH)

#endif /* ZEFFRAM_VERSION_H_ */
