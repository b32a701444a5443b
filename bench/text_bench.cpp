// UTF-16 to UTF-8 conversion (the platform layer's, used for every text field
// and package string) beside ICU's u_strToUTF8, on texts of 100 and 4,096 code
// units: ASCII, CJK (three UTF-8 bytes a unit) and a mix with surrogate pairs.
// Bytes are UTF-16 input bytes.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "counters.h"
#include "platform/platform.h"

namespace {

using zf::bench::CountBytes;

enum Script { kAscii, kCjk, kMixed };

// Repeats the script's sample until it is long enough, then cuts it to exactly the requested
// units: the ASCII sample has 38, so 100 units take three copies, 114, cut to 100.
std::u16string Text(Script script, std::size_t units) {
    static const char16_t kAsciiPart[] = u"Good game everyone! Table 12 is open. ";
    static const char16_t kCjkPart[] = u"大家好十二号桌还有两个空位快来一起玩吧";
    static const char16_t kMixedPart[] = u"GG 大家好 table 12 \U0001F600 ok, é à ü ";
    const char16_t* part = script == kAscii ? kAsciiPart : script == kCjk ? kCjkPart : kMixedPart;
    std::u16string text;
    while (text.size() < units) text += part;
    text.resize(units);
    // Never end on half a surrogate pair.
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.back() = u'x';
    return text;
}

void Zeffram(benchmark::State& state, Script script) {
    const std::u16string text = Text(script, static_cast<std::size_t>(state.range(0)));
    // Three bytes per unit is the worst case for UTF-8, as a surrogate pair needs four bytes for
    // its two units. 100 units get 300 bytes.
    std::vector<char> out(text.size() * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zf::plat::WideToMultiByte(
            zf::plat::kCodePageUtf8, text.data(), static_cast<int>(text.size()), out.data(),
            static_cast<int>(out.size())));
        benchmark::ClobberMemory();
    }
    // Counts two bytes per input unit, so throughput compares across scripts whatever the length
    // of the UTF-8 output.
    CountBytes(state, text.size() * 2);
}

void Icu(benchmark::State& state, Script script) {
    const std::u16string text = Text(script, static_cast<std::size_t>(state.range(0)));
    std::vector<char> out(text.size() * 3);
    for (auto _ : state) {
        int32_t length = 0;
        // Set afresh each time, because ICU functions return at once when handed a failure status.
        // The CJK text fills out exactly, leaving no room for a terminator; ICU reports that as a
        // warning, not a failure.
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                    static_cast<int32_t>(text.size()), &status);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    CountBytes(state, text.size() * 2);
}

// Each value becomes state.range(0), the text length in units.
void Sizes(benchmark::internal::Benchmark* b) {
    for (int units : {100, 4096}) b->Arg(units);
}

BENCHMARK_CAPTURE(Zeffram, ascii, kAscii)->Name("utf8_ascii/zeffram_WideToMultiByte")->Apply(Sizes);
BENCHMARK_CAPTURE(Icu, ascii, kAscii)->Name("utf8_ascii/icu_u_strToUTF8")->Apply(Sizes);
BENCHMARK_CAPTURE(Zeffram, cjk, kCjk)->Name("utf8_cjk/zeffram_WideToMultiByte")->Apply(Sizes);
BENCHMARK_CAPTURE(Icu, cjk, kCjk)->Name("utf8_cjk/icu_u_strToUTF8")->Apply(Sizes);
BENCHMARK_CAPTURE(Zeffram, mixed, kMixed)->Name("utf8_mixed/zeffram_WideToMultiByte")->Apply(Sizes);
BENCHMARK_CAPTURE(Icu, mixed, kMixed)->Name("utf8_mixed/icu_u_strToUTF8")->Apply(Sizes);

}  // namespace
