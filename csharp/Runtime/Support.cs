using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;

namespace Zeffram
{
    /// <summary>A failure reported by the library: <see cref="Error"/> is its error
    /// number (Winsock numbering on every platform, 0 when there is none) and
    /// <see cref="ErrorText"/> the library's reading of it, e.g. 10061 and
    /// "10061 connection refused".</summary>
    public class ZefframException : Exception
    {
        /// <summary>The error number, 0 when the failure has none (a refused request).</summary>
        public int Error { get; }

        /// <summary>The library's text for <see cref="Error"/>, "" when it is 0.</summary>
        public string ErrorText { get; }

        /// <summary>A failure with a message of its own and the library's error number.</summary>
        public ZefframException(string message, int error)
            : base(error == 0 ? message : message + ": " + Library.ErrorText(error))
        {
            Error = error;
            ErrorText = error == 0 ? "" : Library.ErrorText(error);
        }
    }

    /// <summary>The process-wide calls of the library.</summary>
    public static class Library
    {
        /// <summary>The version of the loaded library, e.g. "0.2.0".</summary>
        public static string Version
        {
            get
            {
                Loader.Ensure();
                return LoadedVersion();
            }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static string LoadedVersion()
        {
            int major, minor, patch;
            return Utf8.Read(Native.zf_version(out major, out minor, out patch));
        }

        static readonly object startLock = new object();
        // zf_init calls not yet matched by zf_uninit: each starts the socket library
        // once more (a WSAStartup on Windows), so Uninit ends them all.
        static int starts;

        /// <summary>Starts the socket library and, when logPath is not null, the traffic
        /// log there (a later path replaces the log). Optional: the first connection
        /// starts the library too. Throws ZefframException when the log cannot be
        /// opened.</summary>
        public static void Init(string logPath = null)
        {
            Loader.Ensure();
            lock (startLock)
                Start(logPath);
        }

        /// <summary>Starts the library unless it runs: socket calls fail with 10093
        /// before it is started, on every platform.</summary>
        internal static void EnsureStarted()
        {
            Loader.Ensure();
            lock (startLock)
                if (starts == 0)
                    Start(null);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static void Start(string logPath)
        {
            if (Native.zf_init(logPath == null ? null : Utf8.Terminated(logPath)) == 0)
            {
                if (logPath == null)
                    throw new ZefframException("the library did not start", 0);
                ++starts;  // the sockets started; only the log failed
                throw new ZefframException("cannot open the traffic log " + logPath, 0);
            }
            ++starts;
        }

        /// <summary>Ends every start of the library, Init's and the first connection's,
        /// and closes the traffic log; after the last connection is disposed.</summary>
        public static void Uninit()
        {
            lock (startLock)
                if (starts > 0)
                    EndStarts();
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static void EndStarts()
        {
            for (; starts > 0; --starts)
                Native.zf_uninit();
        }

        /// <summary>Addition: 0 while no write to the traffic log has failed; after one,
        /// the C runtime's error number of that failure (ENOSPC, 28 on Linux, for a full
        /// disk): the log stopped there, and sending goes on. 0 again after
        /// <see cref="Uninit"/> or another <see cref="Init"/> with a log.</summary>
        public static int TrafficLogError
        {
            get
            {
                Loader.Ensure();
                return LogError();
            }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static int LogError() => Native.zf_traffic_log_error();

        // Process-wide, as the receiver it is given to: never collected.
        static readonly Native.DebugCallback DebugThunk = OnDebugLine;
        static Action<string> debugReceiver;

        /// <summary>Receives every debug line of the library (one per frame sent and
        /// received; null removes it). It is called on the thread that writes the line,
        /// often a daemon thread, and must return promptly and not call the library.
        /// What it throws is dropped.</summary>
        public static void SetDebugReceiver(Action<string> receiver)
        {
            Loader.Ensure();
            SetReceiver(receiver);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static void SetReceiver(Action<string> receiver)
        {
            debugReceiver = receiver;
            Native.zf_set_debug_receiver(receiver == null ? null : DebugThunk, IntPtr.Zero);
        }

        [MonoPInvokeCallback(typeof(Native.DebugCallback))]
        static void OnDebugLine(IntPtr line, IntPtr context)
        {
            try
            {
                debugReceiver?.Invoke(Utf8.Read(line));
            }
            catch (Exception)
            {
                // Nothing may unwind into native code.
            }
        }

        /// <summary>The library's text for an error number: "10061 connection refused".</summary>
        public static string ErrorText(int error)
        {
            Loader.Ensure();
            return TextOf(error);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static string TextOf(int error) => Utf8.Read(Native.zf_error_text(error));
    }

    /// <summary>Finds the native library before the first call into it. On Linux the
    /// file that binary compatibility goes by is the SONAME (libzeffram.so.0.3), which
    /// the runtime package installs; libzeffram.so, the development link, comes second
    /// (ZEFFRAM_LIBRARY, a full path, overrides both). Mono binds a P/Invoke when it
    /// compiles the method that calls it, so every way into the library calls Ensure
    /// in a method that calls no native function itself.</summary>
    static class Loader
    {
        const string Variable = "ZEFFRAM_LIBRARY";
        const int RtldNow = 2;
        static readonly object gate = new object();
        static bool found;

        [DllImport("libdl.so.2")]
        static extern IntPtr dlopen(string file, int mode);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlerror();
        [DllImport("__Internal")]
        static extern void mono_dllmap_insert(IntPtr assembly, string dll, string func, string target, string targetFunc);

        /// <summary>value, once the library has been found.</summary>
        internal static T Found<T>(T value)
        {
            Ensure();
            return value;
        }

        /// <summary>Finds the library once; throws DllNotFoundException saying what was
        /// tried when it is nowhere.</summary>
        internal static void Ensure()
        {
            lock (gate)
            {
                if (found)
                    return;
                // Unity finds the plugin of the package itself, where its import
                // settings put it.
                if (Environment.OSVersion.Platform == PlatformID.Unix && !IsMac() && !InUnity())
                    Find();
                found = true;
            }
        }

        static bool IsMac() => System.IO.Directory.Exists("/System/Library/CoreServices");

        static bool InUnity() => Type.GetType("UnityEngine.Application, UnityEngine.CoreModule") != null ||
                                 Type.GetType("UnityEngine.Application, UnityEngine") != null;

        static void Find()
        {
            string given = Environment.GetEnvironmentVariable(Variable);
            string[] names = string.IsNullOrEmpty(given) ? new[] { Native.Soname, "lib" + Native.Library + ".so" }
                                                        : new[] { given };
            var tried = new List<string>();
            foreach (string name in names)
            {
                if (dlopen(name, RtldNow) != IntPtr.Zero)
                {
                    Bind(name);
                    return;
                }
                tried.Add(Utf8.Read(dlerror()) ?? name);
            }
            throw new DllNotFoundException(
                "cannot load the zeffram library: " + string.Join("; ", tried) +
                ". Install the runtime package (the library " + Native.Soname + "), or set " + Variable +
                " to the library's full path.");
        }

        // Points the binding's P/Invokes at the file that loaded.
        static void Bind(string file)
        {
            if (Type.GetType("Mono.Runtime") != null)
            {
                try
                {
                    mono_dllmap_insert(IntPtr.Zero, Native.Library, null, file, null);
                }
                catch (EntryPointNotFoundException)
                {
                    // A Mono embedded without its symbols in the program: its own
                    // search stays.
                }
                return;
            }
            // .NET Core 3 and later: NativeLibrary, which netstandard2.0 does not name.
            Type nativeLibrary = Type.GetType("System.Runtime.InteropServices.NativeLibrary");
            Type resolver = Type.GetType("System.Runtime.InteropServices.DllImportResolver");
            if (nativeLibrary == null || resolver == null)
                return;
            IntPtr library = (IntPtr)nativeLibrary.GetMethod("Load", new[] { typeof(string) }).Invoke(null, new object[] { file });
            resolved = library;
            var resolve = Delegate.CreateDelegate(resolver, typeof(Loader).GetMethod(nameof(Resolve), BindingFlags.NonPublic | BindingFlags.Static));
            nativeLibrary.GetMethod("SetDllImportResolver").Invoke(null, new object[] { typeof(Loader).Assembly, resolve });
        }

        static IntPtr resolved;

        static IntPtr Resolve(string name, Assembly assembly, DllImportSearchPath? path) =>
            name == Native.Library ? resolved : IntPtr.Zero;
    }

    /// <summary>UTF-8 across the boundary, in both directions.</summary>
    static class Utf8
    {
        /// <summary>The text as NUL-terminated UTF-8; null stays null. Throws
        /// ArgumentException for a text with a NUL character.</summary>
        public static byte[] Terminated(string text)
        {
            if (text == null)
                return null;
            if (text.IndexOf('\0') >= 0)
                throw new ArgumentException("a text argument contains a NUL character, where the library would end it");
            var bytes = new byte[Encoding.UTF8.GetByteCount(text) + 1];
            Encoding.UTF8.GetBytes(text, 0, text.Length, bytes, 0);
            return bytes;
        }

        /// <summary>The NUL-terminated UTF-8 text at address; null for a null address.</summary>
        public static string Read(IntPtr address)
        {
            if (address == IntPtr.Zero)
                return null;
            int length = 0;
            while (Marshal.ReadByte(address, length) != 0)
                ++length;
            var bytes = new byte[length];
            Marshal.Copy(address, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }
    }

    /// <summary>A zf_connection handle; releasing it destroys the connection (also from
    /// the finalizer, when a LobbyConnection was never disposed).</summary>
    public sealed class ConnectionHandle : SafeHandle
    {
        // The weak reference the daemon thread's callbacks find their LobbyConnection
        // by; freed only after the connection, so a late callback finds it empty.
        internal GCHandle Owner;

        ConnectionHandle() : base(IntPtr.Zero, true) {}

        /// <summary>True for the NULL handle.</summary>
        public override bool IsInvalid => handle == IntPtr.Zero;

        /// <summary>Removes the callbacks, destroys the connection, frees the weak reference.</summary>
        protected override bool ReleaseHandle()
        {
            Native.zf_connection_destroy(handle);
            if (Owner.IsAllocated)
                Owner.Free();
            return true;
        }
    }

    /// <summary>A zf_package handle; releasing it destroys the package.</summary>
    public sealed class PackageHandle : SafeHandle
    {
        PackageHandle() : base(IntPtr.Zero, true) {}

        /// <summary>True for the NULL handle.</summary>
        public override bool IsInvalid => handle == IntPtr.Zero;

        /// <summary>Destroys the package.</summary>
        protected override bool ReleaseHandle()
        {
            Native.zf_package_destroy(handle);
            return true;
        }
    }

    /// <summary>Marks the static methods that native code calls back, for ahead-of-time
    /// compilers (Unity's IL2CPP finds it by name).</summary>
    [AttributeUsage(AttributeTargets.Method)]
    sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type type) {}
    }
}
