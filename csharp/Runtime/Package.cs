using System;
using System.Runtime.CompilerServices;

namespace Zeffram
{
    /// <summary>A payload buffer with an access position: typed writes to build a
    /// payload for <see cref="LobbyConnection.SendPackage"/>, typed reads to take a
    /// received one apart (<see cref="Frame.Package"/>). Little-endian unless created
    /// reversed. Used by one thread at a time.</summary>
    public sealed class Package : IDisposable
    {
        readonly PackageHandle handle;

        /// <summary>A package of capacity bytes for command, with its own storage;
        /// version 0x0100 is a plain frame, any other a numbered one.</summary>
        public Package(ushort command, int capacity, ushort version = 0x0100, bool reverse = false)
            : this(Loader.Found(command), capacity, version, reverse, 0)
        {
        }

        // The constructor proper, compiled once the library has been found.
        Package(ushort command, int capacity, ushort version, bool reverse, int unused)
        {
            if (capacity < 0)
                throw new ArgumentOutOfRangeException(nameof(capacity));
            handle = Native.zf_package_create(version, command, capacity, IntPtr.Zero, reverse ? 1 : 0);
            if (handle.IsInvalid)
                throw new OutOfMemoryException("zf_package_create failed");
        }

        /// <summary>A package holding a copy of payload, positioned at its start.</summary>
        public static Package Wrap(byte[] payload, ushort command = 0, bool reverse = false)
        {
            if (payload == null)
                throw new ArgumentNullException(nameof(payload));
            Loader.Ensure();
            return WrapFound(payload, command, reverse);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static Package WrapFound(byte[] payload, ushort command, bool reverse)
        {
            var package = new Package(command, payload.Length, 0x0100, reverse);
            Native.zf_package_write_raw(package.handle, payload, (uint)payload.Length);
            Native.zf_package_reset_position(package.handle);
            return package;
        }

        internal PackageHandle Handle => handle;

        /// <summary>The command code.</summary>
        public ushort Command => Native.zf_package_command(handle);
        /// <summary>The frame version (0x0100: plain).</summary>
        public ushort Version => Native.zf_package_version(handle);
        /// <summary>True when typed values are big-endian.</summary>
        public bool IsReverse => Native.zf_package_is_reverse(handle) != 0;
        /// <summary>The access position: the bytes written or read so far.</summary>
        public int Position => (int)Native.zf_package_size(handle);
        /// <summary>The capacity in bytes.</summary>
        public int Capacity => (int)Native.zf_package_capacity(handle);

        /// <summary>The code page value the package carries (text is UTF-8 on the wire).</summary>
        public int CodePage
        {
            get { return Native.zf_package_code_page(handle); }
            set { Native.zf_package_set_code_page(handle, value); }
        }

        /// <summary>Moves the access position back to the start.</summary>
        public void ResetPosition() => Native.zf_package_reset_position(handle);

        /// <summary>The bytes up to the access position.</summary>
        public byte[] ToArray()
        {
            var bytes = new byte[Position];
            Native.zf_package_copy_to(handle, bytes, (uint)bytes.Length);
            return bytes;
        }

        static void Wrote(int result, string what)
        {
            if (result == 0)
                throw new InvalidOperationException("no room in the package for " + what);
        }

        static T Read<T>(int result, T value, string what)
        {
            if (result == 0)
                throw new InvalidOperationException("fewer bytes left in the package than " + what + " needs");
            return value;
        }

        /// <summary>Writes one byte; throws InvalidOperationException (nothing written) when it does not fit.</summary>
        public void WriteU8(byte value) => Wrote(Native.zf_package_write_u8(handle, value), "a u8");
        /// <summary>Writes one signed byte.</summary>
        public void WriteI8(sbyte value) => Wrote(Native.zf_package_write_i8(handle, value), "an i8");
        /// <summary>Writes a 16-bit unsigned integer.</summary>
        public void WriteU16(ushort value) => Wrote(Native.zf_package_write_u16(handle, value), "a u16");
        /// <summary>Writes a 16-bit signed integer.</summary>
        public void WriteI16(short value) => Wrote(Native.zf_package_write_i16(handle, value), "an i16");
        /// <summary>Writes a 32-bit unsigned integer.</summary>
        public void WriteU32(uint value) => Wrote(Native.zf_package_write_u32(handle, value), "a u32");
        /// <summary>Writes a 32-bit signed integer.</summary>
        public void WriteI32(int value) => Wrote(Native.zf_package_write_i32(handle, value), "an i32");
        /// <summary>Writes a 64-bit unsigned integer.</summary>
        public void WriteU64(ulong value) => Wrote(Native.zf_package_write_u64(handle, value), "a u64");
        /// <summary>Writes a 64-bit signed integer.</summary>
        public void WriteI64(long value) => Wrote(Native.zf_package_write_i64(handle, value), "an i64");
        /// <summary>Writes a 32-bit float.</summary>
        public void WriteF32(float value) => Wrote(Native.zf_package_write_f32(handle, value), "an f32");

        /// <summary>Reads one byte; throws InvalidOperationException (nothing read) when fewer bytes are left.</summary>
        public byte ReadU8() { byte v; return Read(Native.zf_package_read_u8(handle, out v), v, "a u8"); }
        /// <summary>Reads one signed byte.</summary>
        public sbyte ReadI8() { sbyte v; return Read(Native.zf_package_read_i8(handle, out v), v, "an i8"); }
        /// <summary>Reads a 16-bit unsigned integer.</summary>
        public ushort ReadU16() { ushort v; return Read(Native.zf_package_read_u16(handle, out v), v, "a u16"); }
        /// <summary>Reads a 16-bit signed integer.</summary>
        public short ReadI16() { short v; return Read(Native.zf_package_read_i16(handle, out v), v, "an i16"); }
        /// <summary>Reads a 32-bit unsigned integer.</summary>
        public uint ReadU32() { uint v; return Read(Native.zf_package_read_u32(handle, out v), v, "a u32"); }
        /// <summary>Reads a 32-bit signed integer.</summary>
        public int ReadI32() { int v; return Read(Native.zf_package_read_i32(handle, out v), v, "an i32"); }
        /// <summary>Reads a 64-bit unsigned integer.</summary>
        public ulong ReadU64() { ulong v; return Read(Native.zf_package_read_u64(handle, out v), v, "a u64"); }
        /// <summary>Reads a 64-bit signed integer.</summary>
        public long ReadI64() { long v; return Read(Native.zf_package_read_i64(handle, out v), v, "an i64"); }
        /// <summary>Reads a 32-bit float.</summary>
        public float ReadF32() { float v; return Read(Native.zf_package_read_f32(handle, out v), v, "an f32"); }

        /// <summary>Writes a text as a u16 byte count and its UTF-8 bytes. An empty
        /// text writes nothing (the package's own rule, unlike a request's text
        /// field); throws when it does not fit.</summary>
        public void WriteString(string text)
        {
            if (text.Length == 0)
                return;
            Wrote((int)Native.zf_package_write_string(handle, Utf8.Terminated(text)), "the text");
        }

        /// <summary>Reads a counted UTF-8 text.</summary>
        public string ReadString()
        {
            var buffer = new byte[256];
            UIntPtr length;
            int result = Native.zf_package_read_string(handle, buffer, (UIntPtr)buffer.Length, out length);
            if (result == Native.PollTooSmall)
            {
                buffer = new byte[(int)length + 1];
                result = Native.zf_package_read_string(handle, buffer, (UIntPtr)buffer.Length, out length);
            }
            Read(result, 0, "a text");
            return System.Text.Encoding.UTF8.GetString(buffer, 0, (int)length);
        }

        /// <summary>Copies bytes in at the access position, as many as fit; returns the count.</summary>
        public int WriteRaw(byte[] bytes) => (int)Native.zf_package_write_raw(handle, bytes, (uint)bytes.Length);

        /// <summary>Copies up to count bytes out at the access position.</summary>
        public byte[] ReadRaw(int count)
        {
            var bytes = new byte[count];
            uint read = Native.zf_package_read_raw(handle, bytes, (uint)count);
            Array.Resize(ref bytes, (int)read);
            return bytes;
        }

        /// <summary>Frees the package.</summary>
        public void Dispose() => handle.Dispose();
    }
}
