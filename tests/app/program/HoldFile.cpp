// Another program that holds an SQLite file in an exclusive transaction, as a tool in the middle
// of a change does: nobody else may read or write the file meanwhile; or, with "read", in a read
// transaction, as a backup tool or the sqlite3 shell reading it does: others may read it, nobody
// may write it. Prints "held" once it holds the file, and ends the transaction, without a change,
// at the given time, or with "-" once its standard input ends (the test lets go of the file when
// its own steps say so, not at a time fixed beforehand).
//   quorvane_hold_file <file> <until, Unix seconds | -> [read]

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    const bool reading = argc == 4 && std::strcmp(argv[3], "read") == 0;
    if (argc != 3 && !reading) {
        std::fprintf(stderr, "usage: %s <file> <until, Unix seconds | -> [read]\n", argv[0]);
        return 2;
    }
    const bool untilInputEnds = std::strcmp(argv[2], "-") == 0;
    const std::chrono::system_clock::time_point until{std::chrono::seconds(std::atoll(argv[2]))};
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(argv[1], &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], sqlite3_errmsg(database));
        return 1;
    }
    // The program itself may be reading the file at this moment: its reads take milliseconds.
    sqlite3_busy_timeout(database, 10'000);
    const char* hold = reading ? "BEGIN; SELECT count(*) FROM preferences;" : "BEGIN EXCLUSIVE";
    if (sqlite3_exec(database, hold, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot hold %s: %s\n", argv[1], sqlite3_errmsg(database));
        sqlite3_close(database);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    if (untilInputEnds) {
        while (std::fgetc(stdin) != EOF) {}
    } else {
        std::this_thread::sleep_until(until);
    }
    sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    return 0;
}
