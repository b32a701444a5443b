// How a C request function calls its CNetConnection method: 0 for a NULL
// handle, the method's result as 1 or 0, and the UTF-8 texts converted to
// UTF-16 for the call's duration. capi/requests.cpp is generated on these.
#ifndef ZEFFRAM_CAPI_REQUEST_CALL_H_
#define ZEFFRAM_CAPI_REQUEST_CALL_H_

#include <cstddef>
#include <utility>

#include "capi/guard.h"
#include "capi/handles.h"
#include "capi/text.h"

namespace zf {
namespace capi {

// Runs a request on the connection: 0 for a NULL handle.
template <typename Call>
int Request(zf_connection* connection, Call call) noexcept {
    return Guard(connection, 0, [&](zf_connection& c) { return Flag(call(c.connection)); });
}

template <typename Call, std::size_t... I>
bool CallWithTexts(Call& call, CNetConnection& c, const WideArg* texts, std::index_sequence<I...>) {
    return call(c, texts[I].Get()...);
}

// The same for a request with texts, which call receives as UTF-16 in their
// order: 0 also when one cannot be converted.
template <typename Call, typename... Texts>
int TextRequest(zf_connection* connection, Call call, Texts... utf8) noexcept {
    return Guard(connection, 0, [&](zf_connection& c) {
        const WideArg texts[] = {WideArg(utf8)...};
        for (const WideArg& text : texts) {
            if (!text.Ok()) return 0;
        }
        return Flag(CallWithTexts(call, c.connection, texts, std::index_sequence_for<Texts...>{}));
    });
}

}  // namespace capi
}  // namespace zf

#endif  // ZEFFRAM_CAPI_REQUEST_CALL_H_
