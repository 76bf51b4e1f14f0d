// Another program that holds an SQLite file in an exclusive transaction, as a tool in the middle
// of a change does: nobody else may read or write the file meanwhile. Prints "held" once it holds
// the file, and ends the transaction, without a change, at the given time.
//   quorvane_hold_file <file> <until, Unix seconds>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file> <until, Unix seconds>\n", argv[0]);
        return 2;
    }
    const std::chrono::system_clock::time_point until{std::chrono::seconds(std::atoll(argv[2]))};
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(argv[1], &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], sqlite3_errmsg(database));
        return 1;
    }
    // The program itself may be reading the file at this moment: its reads take milliseconds.
    sqlite3_busy_timeout(database, 10'000);
    if (sqlite3_exec(database, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot hold %s: %s\n", argv[1], sqlite3_errmsg(database));
        sqlite3_close(database);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_until(until);
    sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    return 0;
}
