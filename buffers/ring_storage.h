// Where CRingBuffer's storage comes from, for the connection code that gives
// the pages of a drained send queue back.
#ifndef ZEFFRAM_BUFFERS_RING_STORAGE_H_
#define ZEFFRAM_BUFFERS_RING_STORAGE_H_

namespace zf {

// Storage of this size (capacity + 1) or more lies in a block of whole pages
// from plat::PagesAllocate, whose pages plat::PagesDiscard may give back;
// smaller storage comes from malloc.
constexpr unsigned int kPagedStorageBytes = 0x10000;

}  // namespace zf

#endif  // ZEFFRAM_BUFFERS_RING_STORAGE_H_
