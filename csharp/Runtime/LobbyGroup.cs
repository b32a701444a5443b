using System;

namespace Zeffram
{
    /// <summary>Addition: I/O threads of the library that serve many connections
    /// (<see cref="LobbyConnection.SetGroup"/>) instead of a daemon thread each, for
    /// programs with thousands of connections. Disposing of it closes its open
    /// connections (without a reset); they can connect again, each on a thread of
    /// its own.</summary>
    public sealed class LobbyGroup : IDisposable
    {
        readonly GroupHandle handle;

        /// <summary>A group of threads I/O threads (1 .. 64).</summary>
        public LobbyGroup(int threads = 1)
        {
            if (threads < 1 || threads > 64)
                throw new ArgumentOutOfRangeException(nameof(threads), "1 .. 64");
            Library.EnsureStarted();
            handle = Native.zf_group_create((uint)threads);
            if (handle.IsInvalid)
                throw new OutOfMemoryException("zf_group_create failed");
            if (Native.zf_group_thread_count(handle) == 0)
            {
                handle.Dispose();
                throw new InvalidOperationException("the group's threads could not be started");
            }
        }

        internal GroupHandle Live
        {
            get
            {
                if (handle.IsClosed)
                    throw new ObjectDisposedException(nameof(LobbyGroup));
                return handle;
            }
        }

        /// <summary>The number of I/O threads.</summary>
        public int ThreadCount => (int)Native.zf_group_thread_count(Live);

        /// <summary>The connections the group serves at the moment.</summary>
        public int ConnectionCount => (int)Native.zf_group_connection_count(Live);

        /// <summary>Closes the group's open connections and ends its threads.</summary>
        public void Dispose() => handle.Dispose();
    }
}
