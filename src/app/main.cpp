#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream(stdout) << "Quorvane: the records, stored state, calendar sources, alert scheduler and "
                           "provider clients are built; the tray program, the alert, account sign-in and "
                           "the windows are not built yet.\n";
    return 0;
}
