-- Wireshark dissector for the zeffram lobby protocol: V100 and V110 frames in
-- both directions over TCP, reassembled across segments; V110 payloads
-- de-scrambled and their trailers checked; every request's fields decoded.
--
-- Load it with `tshark -X lua_script:zeffram.lua`, or copy it to Wireshark's
-- personal or global Lua plugin folder (Help > About > Folders). It finds
-- lobby traffic by itself (a heuristic on the frame marker and length); the
-- "Lobby ports" preference (zeffram.ports) or "Decode As" names ports for it.
-- Digests are shown as what they are, 16 bytes of hex: a digest of a text,
-- never the text.

-- LuaBitOp in newer Wireshark builds, bit32 in those with Lua 5.2.
local bit = bit32 or bit

-- BEGIN generated part: scripts/codegen/target_wireshark.py, from requests/requests.json
-- Every request's command code, name and wire fields in wire order.
local COMMANDS = {
    [0x0002] = {
        name = "Login",
        snake = "login",
        frame = "V100",
        fields = {
            { param = "user", kind = "text", doc = "the user name" },
            { param = "password", kind = "digest", doc = "the password" },
            { param = "second_password", kind = "digest", doc = "the second password" },
        },
    },
    [0x0003] = {
        name = "Logout",
        snake = "logout",
        frame = "V100",
        fields = {
            { param = "user_id", kind = "u32", doc = "the user id" },
        },
    },
    [0x0004] = {
        name = "SendHeartBeat",
        snake = "send_heartbeat",
        frame = "V100",
        fields = {
            { param = "value", kind = "u32", doc = "the heartbeat value" },
        },
    },
    [0x0008] = {
        name = "SitSeat",
        snake = "sit_seat",
        frame = "V100",
        fields = {
            { param = "table", kind = "u32", doc = "the table" },
            { param = "second", kind = "u8", doc = "a byte" },
            { param = "third", kind = "u8", doc = "a byte" },
            { param = "fourth", kind = "u8", doc = "a byte" },
            { param = "text", kind = "text", doc = "a text, may be empty" },
        },
    },
    [0x0009] = {
        name = "LeavSeat",
        snake = "leav_seat",
        frame = "V100",
        fields = {
            { param = "table", kind = "u32", doc = "the table" },
            { param = "second", kind = "u8", doc = "a byte" },
            { param = "third", kind = "u8", doc = "a byte" },
        },
    },
    [0x0010] = {
        name = "GetGameList",
        snake = "get_game_list",
        frame = "V100",
        fields = {
            { param = "game_id", kind = "u32", doc = "the game id" },
        },
    },
    [0x0011] = {
        name = "GetServerList",
        snake = "get_server_list",
        frame = "V100",
        fields = {
        },
    },
    [0x0013] = {
        name = "Signup",
        snake = "signup",
        frame = "V100",
        fields = {
            { param = "id", kind = "u32", doc = "sent first" },
            { param = "first", kind = "digest", doc = "a password" },
            { param = "second", kind = "digest", doc = "a second password" },
            { param = "value", kind = "u32", doc = "sent last" },
        },
    },
    [0x0014] = {
        name = "ReflectServerTime",
        snake = "reflect_server_time",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "second", kind = "u32", doc = "sent second" },
        },
    },
    [0x0015] = {
        name = "SendChatMsg",
        snake = "send_chat_msg",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "fourth", kind = "u32", doc = "sent second" },
            { param = "fifth", kind = "u8", doc = "sent third" },
            { param = "second", kind = "u32", doc = "sent fourth" },
            { param = "message", kind = "text", doc = "the message, sent last" },
        },
    },
    [0x0016] = {
        name = "LeaveHall",
        snake = "leave_hall",
        frame = "V100",
        fields = {
            { param = "user_id", kind = "u32", doc = "the user id" },
        },
    },
    [0x0017] = {
        name = "SetStatus",
        snake = "set_status",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "status", kind = "u8", doc = "the status" },
        },
    },
    [0x0018] = {
        name = "AccessBank",
        snake = "access_bank",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "password", kind = "digest", doc = "the bank password" },
            { param = "amount", kind = "i64", doc = "the amount, sent last" },
        },
    },
    [0x0019] = {
        name = "BindHardwareId",
        snake = "bind_hardware_id",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "hardware_id", kind = "digest", doc = "the hardware identifier" },
        },
    },
    [0x001A] = {
        name = "UnBindHardwareId",
        snake = "unbind_hardware_id",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "second", kind = "digest", doc = "a text" },
            { param = "third", kind = "short_text", doc = "at most 255 UTF-8 bytes" },
            { param = "fourth", kind = "digest", doc = "a text" },
        },
    },
    [0x001C] = {
        name = "GetClientVer",
        snake = "get_client_ver",
        frame = "V100",
        fields = {
        },
    },
    [0x001E] = {
        name = "ConfirmBankOperation",
        snake = "confirm_bank_operation",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "second", kind = "u8", doc = "a byte" },
            { param = "third", kind = "digest", doc = "a text" },
            { param = "fourth", kind = "digest", doc = "a text" },
            { param = "amount", kind = "i64", doc = "the amount" },
            { param = "sixth", kind = "u32", doc = "sent last" },
        },
    },
    [0x001F] = {
        name = "Invite",
        snake = "invite",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "second", kind = "u32", doc = "sent second" },
        },
    },
    [0x0020] = {
        name = "Call",
        snake = "call",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "second", kind = "u32", doc = "sent second" },
        },
    },
    [0x0021] = {
        name = "View",
        snake = "view",
        frame = "V100",
        fields = {
            { param = "table", kind = "u32", doc = "the table" },
            { param = "second", kind = "u8", doc = "a byte" },
            { param = "third", kind = "u8", doc = "a byte" },
        },
    },
    [0x0022] = {
        name = "QueryScoreMoney",
        snake = "query_score_money",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
        },
    },
    [0x0023] = {
        name = "BankTransport",
        snake = "bank_transport",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "amount", kind = "i64", doc = "the amount" },
        },
    },
    [0x0024] = {
        name = "GoOut",
        snake = "go_out",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "second", kind = "u32", doc = "sent second" },
        },
    },
    [0x002C] = {
        name = "Inqueue",
        snake = "inqueue",
        frame = "V100",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "second", kind = "u8", doc = "a byte" },
        },
    },
    [0x4003] = {
        name = "BanMac",
        snake = "ban_mac",
        frame = "V110",
        fields = {
            { param = "first", kind = "u32", doc = "sent first" },
            { param = "third", kind = "i32", doc = "sent second" },
            { param = "text", kind = "text", doc = "at most 65,514 UTF-8 bytes" },
        },
    },
}
-- END generated part

local proto = Proto("zeffram", "Zeffram lobby protocol")

-- The frame markers as the first two bytes read big-endian.
local MARKERS = {
    [0x0100] = { sender = "client", kind = "V100" },
    [0x0110] = { sender = "client", kind = "V110" },
    [0x0001] = { sender = "server", kind = "V100" },
    [0x1001] = { sender = "server", kind = "V110" },
}
local HEADER_SIZE = { V100 = 8, V110 = 12 }
local TRAILER_SIZE = 4
-- The longest payloads: a client's V100 frame fills at most its 1 MiB send
-- queue and a V110 frame its 65,540-byte staging area; the client takes at
-- most 65,536 bytes (V110: with the trailer) from a server. Longer lengths
-- mean the bytes are not lobby frames.
local MAX_PAYLOAD = {
    client = { V100 = 1048568, V110 = 65524 },
    server = { V100 = 65536, V110 = 65532 },
}
local FIXED_WIDTH = { u8 = 1, u32 = 4, i32 = 4, i64 = 8, digest = 16 }
local COUNT_WIDTH = { text = 2, short_text = 1 }

local command_names = {}
for code, c in pairs(COMMANDS) do
    command_names[code] = c.name
end

local f = {
    marker = ProtoField.uint16("zeffram.marker", "Frame marker", base.HEX),
    sender = ProtoField.string("zeffram.sender", "Sender"),
    kind = ProtoField.string("zeffram.kind", "Frame kind"),
    command = ProtoField.uint16("zeffram.command", "Command", base.HEX, command_names),
    sequence = ProtoField.uint32("zeffram.sequence", "Sequence number", base.DEC),
    length = ProtoField.uint32("zeffram.length", "Payload length", base.DEC),
    scramble = ProtoField.uint8("zeffram.scramble", "Scramble byte", base.HEX),
    payload = ProtoField.bytes("zeffram.payload", "Payload"),
    trailer = ProtoField.uint32("zeffram.trailer", "Trailer", base.HEX),
    trailer_computed = ProtoField.uint32("zeffram.trailer.computed", "Computed trailer", base.HEX),
    trailer_good = ProtoField.bool("zeffram.trailer.good", "Trailer good"),
    count = ProtoField.uint16("zeffram.count", "Text byte count", base.DEC),
    short_count = ProtoField.uint8("zeffram.short_count", "Short text byte count", base.DEC),
}

-- One field per request parameter on the wire, e.g. zeffram.login.user and
-- zeffram.login.password_digest.
local PROTO_FIELD = {
    u8 = function(abbr, label, doc) return ProtoField.uint8(abbr, label, base.DEC, nil, nil, doc) end,
    u32 = function(abbr, label, doc) return ProtoField.uint32(abbr, label, base.DEC, nil, nil, doc) end,
    i32 = function(abbr, label, doc) return ProtoField.int32(abbr, label, base.DEC, nil, nil, doc) end,
    i64 = function(abbr, label, doc) return ProtoField.int64(abbr, label, base.DEC, nil, nil, doc) end,
    text = function(abbr, label, doc) return ProtoField.string(abbr, label, base.UNICODE, doc) end,
    short_text = function(abbr, label, doc) return ProtoField.string(abbr, label, base.UNICODE, doc) end,
    digest = function(abbr, label, doc) return ProtoField.bytes(abbr, label, base.NONE, doc) end,
}
for _, c in pairs(COMMANDS) do
    for _, w in ipairs(c.fields) do
        local abbr = "zeffram." .. c.snake .. "." .. w.param
        local label = w.param
        if w.kind == "digest" then
            abbr = abbr .. "_digest"
            label = w.param .. " digest (MD5 of the UTF-16LE text, not the text)"
        end
        w.field = PROTO_FIELD[w.kind](abbr, label, w.doc)
        f[abbr] = w.field
    end
end

local ef = {
    trailer = ProtoExpert.new("zeffram.trailer.mismatch", "Trailer does not match the frame's bytes",
        expert.group.CHECKSUM, expert.severity.WARN),
    short = ProtoExpert.new("zeffram.payload.short", "Payload ends inside a field of the request",
        expert.group.MALFORMED, expert.severity.ERROR),
    extra = ProtoExpert.new("zeffram.payload.extra", "Payload bytes beyond the request's fields",
        expert.group.MALFORMED, expert.severity.WARN),
    garbage = ProtoExpert.new("zeffram.garbage", "Bytes that begin no frame",
        expert.group.MALFORMED, expert.severity.ERROR),
}

local fields = {}
for _, field in pairs(f) do
    fields[#fields + 1] = field
end
proto.fields = fields
proto.experts = { ef.trailer, ef.short, ef.extra, ef.garbage }

-- The trailer: a CRC-16/XMODEM table walk whose running value is kept to 32
-- bits, not 16.
local CRC_TABLE = {}
for i = 0, 255 do
    local c = bit.lshift(i, 8)
    for _ = 1, 8 do
        c = bit.band(c, 0x8000) ~= 0 and bit.bxor(bit.lshift(c, 1), 0x1021) or bit.lshift(c, 1)
        c = bit.band(c, 0xFFFF)
    end
    CRC_TABLE[i] = c
end

local function unsigned32(v)
    return v < 0 and v + 4294967296 or v
end

local function trailer_of(bytes, n)
    local acc = 0
    for i = 0, n - 1 do
        local index = bit.bxor(bit.band(bit.rshift(acc, 8), 0xFF), bytes:get_index(i))
        acc = bit.bxor(CRC_TABLE[index], bit.lshift(acc, 8))
    end
    return unsigned32(acc)
end

-- Fewer than two bytes: the marker is not known yet.
local PENDING = {}

-- The frame at offset: its marker entry and whole size, the marker entry (or
-- PENDING) and nil while the header is incomplete, or nil when the bytes
-- begin no frame.
local function measure(tvb, offset)
    local available = tvb:len() - offset
    if available < 2 then
        return PENDING, nil
    end
    local m = MARKERS[tvb(offset, 2):uint()]
    if m == nil then
        return nil
    end
    local header = HEADER_SIZE[m.kind]
    if available < header then
        return m, nil
    end
    local length = tvb(offset + header - 4, 4):le_uint()
    if length > MAX_PAYLOAD[m.sender][m.kind] then
        return nil
    end
    return m, header + length + (m.kind == "V110" and TRAILER_SIZE or 0)
end

-- A request's payload, field by field.
local function decode_request(payload, tree, c)
    local offset, n = 0, payload:len()
    for _, w in ipairs(c.fields) do
        local width = FIXED_WIDTH[w.kind]
        if width ~= nil then
            if offset + width > n then
                tree:add_proto_expert_info(ef.short, "Payload ends inside " .. w.param)
                return
            end
            if w.kind == "digest" then
                tree:add(w.field, payload(offset, width))
            else
                tree:add_le(w.field, payload(offset, width))
            end
            offset = offset + width
        else
            local count_width = COUNT_WIDTH[w.kind]
            if offset + count_width > n then
                tree:add_proto_expert_info(ef.short, "Payload ends inside the count of " .. w.param)
                return
            end
            local count_range = payload(offset, count_width)
            local count = count_range:le_uint()
            tree:add_le(count_width == 2 and f.count or f.short_count, count_range)
            offset = offset + count_width
            if offset + count > n then
                tree:add_proto_expert_info(ef.short, "Payload ends inside " .. w.param)
                return
            end
            if count == 0 then
                tree:add(w.field, count_range, "")
            else
                local range = payload(offset, count)
                tree:add(w.field, range, range:string(ENC_UTF_8))
            end
            offset = offset + count
        end
    end
    if offset < n then
        tree:add_proto_expert_info(ef.extra, (n - offset) .. " bytes beyond the request's fields")
    end
end

-- One whole frame; returns its summary for the Info column.
local function dissect_frame(tvb, pinfo, tree, m)
    local header = HEADER_SIZE[m.kind]
    local command = tvb(2, 2):le_uint()
    local c = COMMANDS[command]
    local name = c and c.name or string.format("command 0x%04X", command)
    local summary = (m.sender == "server" and "server " or "") .. name
    local item = tree:add(proto, tvb(), "Zeffram " .. m.kind .. " frame, " .. summary)
    item:add(f.marker, tvb(0, 2))
    item:add(f.sender, m.sender):set_generated()
    item:add(f.kind, m.kind):set_generated()
    item:add_le(f.command, tvb(2, 2))
    local length = tvb(header - 4, 4):le_uint()
    local payload = tvb(header, length)
    if m.kind == "V110" then
        item:add_le(f.sequence, tvb(4, 4))
        item:add_le(f.length, tvb(8, 4))
        item:add(f.scramble, tvb(4, 1))
        local key = tvb(4, 1):uint()
        local bytes = tvb(0, header + length):bytes()
        if length > 0 then
            local plain = ByteArray.new()
            plain:set_size(length)
            for i = 0, length - 1 do
                plain:set_index(i, bit.bxor(bytes:get_index(header + i), key))
            end
            item:add(f.payload, payload)
            payload = plain:tvb("De-scrambled payload")()
        end
        local sent = tvb(header + length, TRAILER_SIZE):le_uint()
        local computed = trailer_of(bytes, header + length)
        local trailer = item:add_le(f.trailer, tvb(header + length, TRAILER_SIZE))
        trailer:add(f.trailer_computed, computed):set_generated()
        trailer:add(f.trailer_good, sent == computed):set_generated()
        if sent ~= computed then
            trailer:add_proto_expert_info(ef.trailer,
                string.format("Trailer 0x%08X, computed 0x%08X", sent, computed))
            summary = summary .. " [bad trailer]"
        end
    else
        item:add_le(f.length, tvb(4, 4))
        if length > 0 then
            item:add(f.payload, payload)
        end
    end
    -- Replies have no layout of the protocol's own: only requests decode.
    if c ~= nil and m.sender == "client" then
        decode_request(length > 0 and payload or tvb(0, 0), item, c)
    end
    return summary
end

function proto.dissector(tvb, pinfo, tree)
    local offset, n = 0, tvb:len()
    local summaries = {}
    while offset < n do
        local m, size = measure(tvb, offset)
        if m == nil then
            -- In lobby traffic the client breaks the connection here.
            tree:add(proto, tvb(offset), "Zeffram: bytes that begin no frame")
                :add_proto_expert_info(ef.garbage)
            summaries[#summaries + 1] = "bytes that begin no frame"
            break
        end
        if size == nil or offset + size > n then
            -- The rest of the frame is in later segments.
            pinfo.desegment_offset = offset
            pinfo.desegment_len = size and offset + size - n or DESEGMENT_ONE_MORE_SEGMENT
            break
        end
        summaries[#summaries + 1] = dissect_frame(tvb(offset, size):tvb(), pinfo, tree, m)
        offset = offset + size
    end
    if #summaries > 0 then
        pinfo.cols.protocol = "ZEFFRAM"
        pinfo.cols.info = table.concat(summaries, ", ")
    end
    return n
end

-- The first bytes of the four frame markers.
local MARKER_FIRST = { [0x01] = true, [0x00] = true, [0x10] = true }

-- A segment that holds a frame header, and nothing but frames as far as it
-- goes, makes the whole TCP conversation lobby traffic. A segment too short
-- for a header that begins like one is held back until more has arrived.
local function heuristic(tvb, pinfo, tree)
    local m = measure(tvb, 0)
    if m == nil or (m == PENDING and (tvb:len() == 0 or not MARKER_FIRST[tvb(0, 1):uint()])) then
        return false
    end
    if m == PENDING or tvb:len() < HEADER_SIZE[m.kind] then
        pinfo.desegment_offset = 0
        pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
        return true
    end
    local offset = 0
    while offset < tvb:len() do
        local next_m, size = measure(tvb, offset)
        if next_m == nil then
            return false
        end
        if size == nil then
            break
        end
        offset = offset + size
    end
    pinfo.conversation = proto
    proto.dissector(tvb, pinfo, tree)
    return true
end
proto:register_heuristic("tcp", heuristic)

proto.prefs.ports = Pref.range("Lobby ports", "", "TCP ports of lobby servers, e.g. 7000,7100-7110", 65535)

local registered = ""
function proto.prefs_changed()
    local tcp = DissectorTable.get("tcp.port")
    if registered ~= "" then
        tcp:remove(registered, proto)
    end
    registered = tostring(proto.prefs.ports)
    if registered ~= "" then
        tcp:add(registered, proto)
    end
end
