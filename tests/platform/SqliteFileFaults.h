#pragma once

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace quorvane::testing {

// Where a fault is put into SQLite's own use of a database file.
enum class SqliteFileStep {
    // Opening the database file.
    openDatabase,
    // Reading from the database file: the pages of a statement as it is compiled or run, the
    // header at the start of every read.
    readPage,
    // Taking the file's shared lock, which every read begins with.
    lockFile,
    // Looking for a journal beside the file, which every read begins with too.
    lookForJournal,
    // Writing any file of the database, the journal first (a full disk, a device failing writes).
    writeFile,
    // Opening any file of the database, the journal of a write too (no file descriptors left).
    openFile,
};

// A fault of the system or the device under SQLite: the result SQLite's file layer gives and the
// error number left with it, from the given call of the step on.
struct SqliteFileFault {
    SqliteFileStep step = SqliteFileStep::readPage;
    int result = SQLITE_IOERR_READ;
    int systemError = EIO;
    // Calls of the step that still work before the first that fails.
    int skip = 0;
    // How many calls fail; a negative number: every call until the fault is lifted.
    int times = -1;
};

// SQLite's files through a layer over its own that fails one step as a device or the system
// would, for as long as a fault is put in; otherwise everything passes straight through. It is
// the default for connections opened while it exists. One at a time, on one thread.
class SqliteFileFaults {
public:
    SqliteFileFaults()
    {
        m_real = sqlite3_vfs_find(nullptr);
        m_vfs.iVersion = 3;
        m_vfs.szOsFile = static_cast<int>(sizeof(File)) + m_real->szOsFile;
        m_vfs.mxPathname = m_real->mxPathname;
        m_vfs.zName = "quorvane-test-faults";
        m_vfs.pAppData = this;
        m_vfs.xOpen = open;
        m_vfs.xDelete = [](sqlite3_vfs* vfs, const char* name, int sync) {
            return real(vfs)->xDelete(real(vfs), name, sync);
        };
        m_vfs.xAccess = access;
        m_vfs.xFullPathname = [](sqlite3_vfs* vfs, const char* name, int size, char* out) {
            return real(vfs)->xFullPathname(real(vfs), name, size, out);
        };
        m_vfs.xDlOpen = [](sqlite3_vfs* vfs, const char* name) { return real(vfs)->xDlOpen(real(vfs), name); };
        m_vfs.xDlError = [](sqlite3_vfs* vfs, int size, char* out) { real(vfs)->xDlError(real(vfs), size, out); };
        m_vfs.xDlSym = [](sqlite3_vfs* vfs, void* handle, const char* symbol) {
            return real(vfs)->xDlSym(real(vfs), handle, symbol);
        };
        m_vfs.xDlClose = [](sqlite3_vfs* vfs, void* handle) { real(vfs)->xDlClose(real(vfs), handle); };
        m_vfs.xRandomness = [](sqlite3_vfs* vfs, int size, char* out) {
            return real(vfs)->xRandomness(real(vfs), size, out);
        };
        m_vfs.xSleep = [](sqlite3_vfs* vfs, int microseconds) {
            // SQLite sleeps only to wait for another connection's lock.
            ++faults(vfs).m_sleeps;
            return real(vfs)->xSleep(real(vfs), microseconds);
        };
        m_vfs.xCurrentTime = [](sqlite3_vfs* vfs, double* now) { return real(vfs)->xCurrentTime(real(vfs), now); };
        m_vfs.xGetLastError = [](sqlite3_vfs* vfs, int size, char* out) {
            // The error number of the fault put in, as the system would have left it.
            const SqliteFileFaults& self = faults(vfs);
            return self.m_lastError != 0 ? self.m_lastError : real(vfs)->xGetLastError(real(vfs), size, out);
        };
        m_vfs.xCurrentTimeInt64 = [](sqlite3_vfs* vfs, sqlite3_int64* now) {
            return real(vfs)->xCurrentTimeInt64(real(vfs), now);
        };
        m_vfs.xSetSystemCall = [](sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
            return real(vfs)->xSetSystemCall(real(vfs), name, call);
        };
        m_vfs.xGetSystemCall = [](sqlite3_vfs* vfs, const char* name) {
            return real(vfs)->xGetSystemCall(real(vfs), name);
        };
        m_vfs.xNextSystemCall = [](sqlite3_vfs* vfs, const char* name) {
            return real(vfs)->xNextSystemCall(real(vfs), name);
        };
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~SqliteFileFaults()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_real, 1);
    }
    SqliteFileFaults(const SqliteFileFaults&) = delete;
    SqliteFileFaults& operator=(const SqliteFileFaults&) = delete;

    void put(const SqliteFileFault& fault)
    {
        m_fault = fault;
        m_armed = true;
        m_calls = 0;
        m_failed = 0;
    }
    void lift()
    {
        m_armed = false;
        m_lastError = 0;
    }
    // How many calls failed since the fault was put in.
    int failed() const { return m_failed; }
    // How many times SQLite slept waiting for a lock on a connection opened through this layer.
    int sleeps() const { return m_sleeps; }

private:
    struct File {
        sqlite3_file base;
        SqliteFileFaults* faults;
        bool database;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static sqlite3_vfs* real(sqlite3_vfs* vfs) { return faults(vfs).m_real; }
    static SqliteFileFaults& faults(sqlite3_vfs* vfs) { return *static_cast<SqliteFileFaults*>(vfs->pAppData); }
    static File& file(sqlite3_file* base) { return *reinterpret_cast<File*>(base); }
    static sqlite3_file* inner(sqlite3_file* base) { return file(base).real(); }

    // Whether this call of the step fails; then the error number is left as the system would.
    bool fails(SqliteFileStep step)
    {
        if (!m_armed || m_fault.step != step)
            return false;
        ++m_calls;
        if (m_calls <= m_fault.skip || (m_fault.times >= 0 && m_failed >= m_fault.times)) {
            m_lastError = 0;
            return false;
        }
        ++m_failed;
        m_lastError = m_fault.systemError;
        errno = m_fault.systemError;
        return true;
    }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* base, int flags, int* outFlags)
    {
        SqliteFileFaults& self = faults(vfs);
        File& wrapped = file(base);
        wrapped.base.pMethods = nullptr;
        wrapped.faults = &self;
        wrapped.database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        if (wrapped.database && self.fails(SqliteFileStep::openDatabase))
            return self.m_fault.result;
        if (self.fails(SqliteFileStep::openFile))
            return self.m_fault.result;
        const int code = self.m_real->xOpen(self.m_real, name, wrapped.real(), flags, outFlags);
        if (code == SQLITE_OK)
            wrapped.base.pMethods = &methods;
        return code;
    }

    static int access(sqlite3_vfs* vfs, const char* name, int flags, int* result)
    {
        SqliteFileFaults& self = faults(vfs);
        const size_t length = std::strlen(name);
        const bool journal = length > 8 && std::strcmp(name + length - 8, "-journal") == 0;
        if (journal && self.fails(SqliteFileStep::lookForJournal))
            return self.m_fault.result;
        return self.m_real->xAccess(self.m_real, name, flags, result);
    }

    static int close(sqlite3_file* base) { return inner(base)->pMethods->xClose(inner(base)); }
    static int read(sqlite3_file* base, void* buffer, int amount, sqlite3_int64 offset)
    {
        if (file(base).database && file(base).faults->fails(SqliteFileStep::readPage))
            return file(base).faults->m_fault.result;
        return inner(base)->pMethods->xRead(inner(base), buffer, amount, offset);
    }
    static int write(sqlite3_file* base, const void* buffer, int amount, sqlite3_int64 offset)
    {
        if (file(base).faults->fails(SqliteFileStep::writeFile))
            return file(base).faults->m_fault.result;
        return inner(base)->pMethods->xWrite(inner(base), buffer, amount, offset);
    }
    static int truncate(sqlite3_file* base, sqlite3_int64 size)
    {
        return inner(base)->pMethods->xTruncate(inner(base), size);
    }
    static int sync(sqlite3_file* base, int flags) { return inner(base)->pMethods->xSync(inner(base), flags); }
    static int fileSize(sqlite3_file* base, sqlite3_int64* size)
    {
        return inner(base)->pMethods->xFileSize(inner(base), size);
    }
    static int lock(sqlite3_file* base, int level)
    {
        if (file(base).database && level == SQLITE_LOCK_SHARED && file(base).faults->fails(SqliteFileStep::lockFile))
            return file(base).faults->m_fault.result;
        return inner(base)->pMethods->xLock(inner(base), level);
    }
    static int unlock(sqlite3_file* base, int level) { return inner(base)->pMethods->xUnlock(inner(base), level); }
    static int checkReservedLock(sqlite3_file* base, int* result)
    {
        return inner(base)->pMethods->xCheckReservedLock(inner(base), result);
    }
    static int fileControl(sqlite3_file* base, int operation, void* argument)
    {
        return inner(base)->pMethods->xFileControl(inner(base), operation, argument);
    }
    static int sectorSize(sqlite3_file* base) { return inner(base)->pMethods->xSectorSize(inner(base)); }
    static int deviceCharacteristics(sqlite3_file* base)
    {
        return inner(base)->pMethods->xDeviceCharacteristics(inner(base));
    }
    static int shmMap(sqlite3_file* base, int region, int size, int extend, void volatile** memory)
    {
        return inner(base)->pMethods->xShmMap(inner(base), region, size, extend, memory);
    }
    static int shmLock(sqlite3_file* base, int offset, int count, int flags)
    {
        return inner(base)->pMethods->xShmLock(inner(base), offset, count, flags);
    }
    static void shmBarrier(sqlite3_file* base) { inner(base)->pMethods->xShmBarrier(inner(base)); }
    static int shmUnmap(sqlite3_file* base, int deleteFlag)
    {
        return inner(base)->pMethods->xShmUnmap(inner(base), deleteFlag);
    }
    static int fetch(sqlite3_file* base, sqlite3_int64 offset, int amount, void** pointer)
    {
        return inner(base)->pMethods->xFetch(inner(base), offset, amount, pointer);
    }
    static int unfetch(sqlite3_file* base, sqlite3_int64 offset, void* pointer)
    {
        return inner(base)->pMethods->xUnfetch(inner(base), offset, pointer);
    }

    static inline const sqlite3_io_methods methods = {
        3,
        close,
        read,
        write,
        truncate,
        sync,
        fileSize,
        lock,
        unlock,
        checkReservedLock,
        fileControl,
        sectorSize,
        deviceCharacteristics,
        shmMap,
        shmLock,
        shmBarrier,
        shmUnmap,
        fetch,
        unfetch,
    };

    sqlite3_vfs m_vfs{};
    sqlite3_vfs* m_real = nullptr;
    SqliteFileFault m_fault;
    bool m_armed = false;
    int m_calls = 0;
    int m_failed = 0;
    int m_lastError = 0;
    int m_sleeps = 0;
};

} // namespace quorvane::testing
