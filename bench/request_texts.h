// The texts of the request benchmarks, in UTF-16 for the C++ methods and in
// UTF-8 for the C functions.
#ifndef ZEFFRAM_BENCH_REQUEST_TEXTS_H_
#define ZEFFRAM_BENCH_REQUEST_TEXTS_H_

#include "zeffram/export.h"

namespace zf {
namespace bench {

#define ZF_BENCH_CHAT                                                           \
    "Good game everyone! Table 12 is open, two seats left, join now and bring " \
    "your friends along with you"

inline const zwchar kUser[] = u"player_0042";
inline const zwchar kPassword[] = u"correct horse battery staple";
inline const zwchar kSecondPassword[] = u"second-password-9";
inline const zwchar kMac[] = u"00-1A-2B-3C-4D-5E";
inline const zwchar kChat[] = u"" ZF_BENCH_CHAT;  // 100 code units
static_assert(sizeof kChat / sizeof kChat[0] == 101, "the chat text has 100 code units");

inline const char kUserUtf8[] = "player_0042";
inline const char kPasswordUtf8[] = "correct horse battery staple";
inline const char kSecondPasswordUtf8[] = "second-password-9";
inline const char kMacUtf8[] = "00-1A-2B-3C-4D-5E";
inline const char kChatUtf8[] = ZF_BENCH_CHAT;

#undef ZF_BENCH_CHAT

}  // namespace bench
}  // namespace zf

#endif  // ZEFFRAM_BENCH_REQUEST_TEXTS_H_
