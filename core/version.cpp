// GetZefframVersion: the version this library was built as.
#include "zeffram/version.h"

#include "zeffram/library.h"

const char* GetZefframVersion(int* major, int* minor, int* patch) {
    if (major != nullptr) *major = ZEFFRAM_VERSION_MAJOR;
    if (minor != nullptr) *minor = ZEFFRAM_VERSION_MINOR;
    if (patch != nullptr) *patch = ZEFFRAM_VERSION_PATCH;
    return ZEFFRAM_VERSION_STRING;
}
