'use strict';

// Finds and loads the zeffram shared library, first match wins: the
// environment variable ZEFFRAM_LIBRARY (its full path), a library beside the
// package (in the package's folder or its lib/), the system loader.

const fs = require('fs');
const path = require('path');
const koffi = require('koffi');
const declarations = require('./native.g');

const ENVIRONMENT_VARIABLE = 'ZEFFRAM_LIBRARY';
const FILE_NAMES = process.platform === 'win32' ? ['zeffram.dll']
  : process.platform === 'darwin' ? ['libzeffram.dylib'] : ['libzeffram.so.0', 'libzeffram.so'];

function open() {
  const explicit = process.env[ENVIRONMENT_VARIABLE];
  if (explicit) return { library: koffi.load(explicit), path: explicit };
  const tried = [];
  const folders = [path.join(__dirname, '..'), __dirname];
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

const { library, path: libraryPath } = open();
koffi.opaque('zf_connection');
koffi.opaque('zf_package');
for (const prototype of declarations.callbacks) koffi.proto(prototype);

/** Every function of c.h by name, each with .async for a call off the event loop. */
const native = {};
for (const prototype of declarations.functions) {
  const name = /(\w+)\(/.exec(prototype)[1];
  native[name] = library.func(prototype);
}

module.exports = { native, constants: declarations.constants, libraryPath };
