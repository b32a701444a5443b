'use strict';

// Finds and loads the zeffram shared library, first match wins: the
// environment variable ZEFFRAM_LIBRARY (its full path), the library the
// package carries (native/linux-x64/libzeffram.so.0.3,
// native/win32-x64/zeffram.dll), a library beside the package (in the
// package's folder or its lib/), the system loader. A library found in the
// package or by the system loader must be of this package's major.minor
// version (its SONAME's), or loading fails, naming it: another release's
// library would read the calls' arguments in another binary interface.

const fs = require('fs');
const path = require('path');
const koffi = require('koffi');
const declarations = require('./native.g');

const ENVIRONMENT_VARIABLE = 'ZEFFRAM_LIBRARY';
// The SONAME carries major.minor in the 0.x series (libzeffram.so.0.3): the
// library this package was made for first, then the development link.
const SONAME_VERSION = require('../package.json').version.split('.').slice(0, 2).join('.');
const FILE_NAMES = process.platform === 'win32' ? ['zeffram.dll']
  : process.platform === 'darwin' ? ['libzeffram.dylib']
    : [`libzeffram.so.${SONAME_VERSION}`, 'libzeffram.so'];

function open() {
  const explicit = process.env[ENVIRONMENT_VARIABLE];
  if (explicit) return { library: koffi.load(explicit), path: explicit };
  const tried = [];
  const folders = [path.join(__dirname, '..', 'native', `${process.platform}-${process.arch}`),
    path.join(__dirname, '..'), __dirname];
  const candidates = folders.flatMap((folder) => FILE_NAMES.map((name) => path.join(folder, name)))
    .filter((file) => fs.existsSync(file)).concat(FILE_NAMES);
  for (const candidate of candidates) {
    try {
      return { library: koffi.load(candidate), path: candidate };
    } catch (error) {
      tried.push(`${candidate}: ${error.message}`);
    }
  }
  throw new Error(`cannot find the zeffram shared library: set ${ENVIRONMENT_VARIABLE} to its ` +
                  `full path or copy it beside the package. Tried:\n  ${tried.join('\n  ')}`);
}

// A daemon thread can outlive zf_connection_destroy: one still inside a
// callback when the close's 500 ms wait ends runs on, in the library. koffi
// unloads the library when Node tears down, which would pull that code from
// under such a thread, so the library is pinned for the process's lifetime
// with a second dlopen that never unmaps it.
const PIN_FLAGS = { linux: 0x1000 | 0x2, darwin: 0x80 | 0x2 };  // RTLD_NODELETE | RTLD_NOW

function pin(file) {
  const flags = PIN_FLAGS[process.platform];
  if (flags === undefined) return;
  const libc = koffi.load(process.platform === 'darwin' ? 'libSystem.B.dylib' : 'libc.so.6');
  libc.func('void* dlopen(const char* file, int mode)')(file, flags);
}

function checkVersion(library, file) {
  const version = library.func('const char* zf_version(int*, int*, int*)')(null, null, null);
  if (version.split('.').slice(0, 2).join('.') !== SONAME_VERSION) {
    throw new Error(`the zeffram library ${file} is version ${version}; this package needs ` +
                    `${SONAME_VERSION}.x: set ${ENVIRONMENT_VARIABLE} to a ${SONAME_VERSION}.x library`);
  }
}

const { library, path: libraryPath } = open();
if (!process.env[ENVIRONMENT_VARIABLE]) checkVersion(library, libraryPath);
pin(libraryPath);
koffi.opaque('zf_connection');
koffi.opaque('zf_group');
koffi.opaque('zf_package');
for (const prototype of declarations.callbacks) koffi.proto(prototype);

/** Every function of c.h by name, each with .async for a call off the event loop. */
const native = {};
for (const prototype of declarations.functions) {
  const name = /(\w+)\(/.exec(prototype)[1];
  native[name] = library.func(prototype);
}

module.exports = { native, constants: declarations.constants, libraryPath };
