#include "records/Date.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream(stdout) << "Quorvane: the meeting records and stored state are built; "
                           "the tray program and its alerts are not built yet.\n";
    return 0;
}
