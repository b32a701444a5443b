using System;

namespace Zeffram
{
    /// <summary>A connection's counters since it was created or last reset (an
    /// addition): <see cref="LobbyConnection.GetStatistics"/>. Bytes and frames are
    /// those the daemon thread moved (Send, Receive and a proxy handshake are not
    /// counted); a frame counts as sent once its last byte is. Nothing but
    /// <see cref="LobbyConnection.ResetStatistics"/> resets them, not even
    /// Connect.</summary>
    public struct Statistics
    {
        /// <summary>Bytes the socket accepted from the send queue.</summary>
        public long BytesSent { get; }
        /// <summary>Frames whose last byte the socket accepted.</summary>
        public long FramesSent { get; }
        /// <summary>Bytes the daemon thread read from the socket.</summary>
        public long BytesReceived { get; }
        /// <summary>Frames received whole and handed over.</summary>
        public long FramesReceived { get; }
        /// <summary>Frames the library's callback refused (none through this binding,
        /// whose callbacks take every frame).</summary>
        public long FramesRefused { get; }
        /// <summary>Bytes in the send queue now.</summary>
        public long QueuedBytes { get; }
        /// <summary>The send queue's high-water mark, in bytes.</summary>
        public long MostQueuedBytes { get; }
        /// <summary>Connects that opened a socket.</summary>
        public long Connects { get; }
        /// <summary>Connection ends reported as resets.</summary>
        public long Resets { get; }
        /// <summary>The cause of the last reset; None when there was none.</summary>
        public ResetCause LastResetCause { get; }
        /// <summary>The time since the last frame was received; null before the
        /// first.</summary>
        public TimeSpan? SinceLastFrame { get; }

        Statistics(ulong[] values)
        {
            BytesSent = (long)values[Native.StatBytesSent];
            FramesSent = (long)values[Native.StatFramesSent];
            BytesReceived = (long)values[Native.StatBytesReceived];
            FramesReceived = (long)values[Native.StatFramesReceived];
            FramesRefused = (long)values[Native.StatFramesRefused];
            QueuedBytes = (long)values[Native.StatQueuedBytes];
            MostQueuedBytes = (long)values[Native.StatMostQueuedBytes];
            Connects = (long)values[Native.StatConnects];
            Resets = (long)values[Native.StatResets];
            LastResetCause = (ResetCause)values[Native.StatLastResetReason];
            ulong ms = values[Native.StatMsSinceLastFrame];
            SinceLastFrame = ms == ulong.MaxValue /* ZF_STAT_NONE */ ? (TimeSpan?)null : TimeSpan.FromMilliseconds(ms);
        }

        internal static Statistics Read(ConnectionHandle handle)
        {
            var values = new ulong[Native.StatCount];
            ulong got = (ulong)Native.zf_statistics(handle, values, (UIntPtr)values.Length);
            if (got != (ulong)values.Length)
                throw new InvalidOperationException("the library gave " + got + " statistics of " + values.Length);
            return new Statistics(values);
        }
    }
}
