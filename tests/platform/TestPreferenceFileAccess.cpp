// The preference file where this user may not reach it: something other than a file where it
// belongs, a file or a folder whose owner or mode refuse, a first file its folder will not take.
// Each is a passing condition, whether it comes before the start or while the program runs: it is
// told at once with the owner, the mode and the command that mends it, reads answer busy (never
// unreadable, never absent), no reset is offered nor sets anything aside, values the stores read
// before stay, and once it is mended the values read as they were and the delivery record that
// waited lands, whether it waited in memory or was refused.

#include "platform/PreferenceFaultTesting.h"
#include "platform/PreferenceFileAccess.h"
#include "platform/PreferenceFileTesting.h"
#include "records/DeliveryStore.h"
#include "records/PersistenceTesting.h"
#include "records/SettingsStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

using Kind = PreferenceFileTrouble::Kind;
using Use = PreferenceFileUse;

const QString accessRecordKey = QStringLiteral("Vigilet.delivery");
const QByteArray accessRecord = "the record";
// The stores over the file, under keys of their own beside the seeded values.
const QString accessSettingsKey = QStringLiteral("Access.settings");
const QString accessDeliveryKey = QStringLiteral("Access.delivery");
const NotifierSettings accessSettings(600, std::nullopt, EligibilityMode::meetingLike, false, false);

MeetingIdentity accessMeeting(int number)
{
    return MeetingIdentity(QStringLiteral("src"), QStringLiteral("cal"), QStringLiteral("external:%1").arg(number),
                           Date(1000.0 * number));
}

// What the stores hold before the refusal: settings, and one alert shown.
void seedStores(const QString& path)
{
    auto preferences = openPreferences(path);
    SettingsStore(*preferences, accessSettingsKey).save(accessSettings);
    DeliveryStore(*preferences, accessDeliveryKey).confirmDelivery(accessMeeting(1), Date(1000), Date(1001));
}

// Where the test process acts as the user nobody, whom modes stop, and steps back to root to
// refuse and to mend; the saved set-user-ID keeps the way back open.
struct NobodyAndRoot {
    uid_t uid = 0;
    gid_t gid = 0;

    bool becomeNobody() const { return ::setresgid(-1, gid, 0) == 0 && ::setresuid(-1, uid, 0) == 0; }
    bool becomeRoot() const { return ::setresuid(-1, 0, 0) == 0 && ::setresgid(-1, 0, 0) == 0; }
};

struct AccessFault {
    const char* name;
    // Done as root to the seeded file before the program starts, or while it runs.
    std::function<void(const SeededPreferences&)> refuse;
    bool whileRunning = false;
    // What the user is told, and what place it names: the file or its folder.
    Kind told;
    bool namesFolder = false;
    // The owner's name the words give, and a part of the command that mends it.
    const char* owner;
    const char* mend;
    // Done as root: the user's mend.
    std::function<void(const SeededPreferences&)> mended;
    // Whether the file is there before the first write, and whether reads are refused too.
    bool fileThere = true;
    bool readsRefused = true;
};

void ownedBy(const QString& path, const char* user)
{
    const passwd* owner = ::getpwnam(user);
    EXPECT_EQ(::lchown(QFile::encodeName(path).constData(), owner->pw_uid, owner->pw_gid), 0) << path.toStdString();
}

void modeOf(const QString& path, mode_t mode)
{
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

void moveTo(const QString& from, const QString& to)
{
    EXPECT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0)
        << from.toStdString();
}

QString keptAside(const SeededPreferences& seeded)
{
    return seeded.root.filePath(QStringLiteral("kept.sqlite3"));
}

void folderInItsPlace(const SeededPreferences& seeded)
{
    moveTo(seeded.path(), keptAside(seeded));
    EXPECT_EQ(::mkdir(QFile::encodeName(seeded.path()).constData(), 0755), 0);
}

void fileBackInItsPlace(const SeededPreferences& seeded)
{
    EXPECT_EQ(::rmdir(QFile::encodeName(seeded.path()).constData()), 0);
    moveTo(keptAside(seeded), seeded.path());
}

// A copy of the file only root may use, put in its place (as a restore run through sudo does).
void replacedByRootsCopy(const SeededPreferences& seeded)
{
    writeFile(keptAside(seeded), readFile(seeded.path()));
    ownedBy(keptAside(seeded), "root");
    modeOf(keptAside(seeded), 0600);
    moveTo(keptAside(seeded), seeded.path());
}

const AccessFault accessFaults[] = {
    {.name = "a folder where the file belongs, at start",
     .refuse = folderInItsPlace,
     .told = Kind::notAFile,
     .owner = "root",
     .mend = "mv ",
     .mended = fileBackInItsPlace},
    {.name = "a folder where the file belongs, while running",
     .refuse = folderInItsPlace,
     .whileRunning = true,
     .told = Kind::notAFile,
     .owner = "root",
     .mend = "mv ",
     .mended = fileBackInItsPlace},
    // As a run through sudo leaves it.
    {.name = "the file root's, at start",
     .refuse = [](const SeededPreferences& seeded) { ownedBy(seeded.path(), "root"); },
     .told = Kind::accessRefused,
     .owner = "root",
     .mend = "sudo chown nobody: ",
     .mended = [](const SeededPreferences& seeded) { ownedBy(seeded.path(), "nobody"); }},
    {.name = "the file mode 000, at start",
     .refuse = [](const SeededPreferences& seeded) { modeOf(seeded.path(), 0); },
     .told = Kind::accessRefused,
     .owner = "nobody",
     .mend = "chmod u+rw ",
     .mended = [](const SeededPreferences& seeded) { modeOf(seeded.path(), 0600); }},
    {.name = "the file replaced by root's copy, while running",
     .refuse = replacedByRootsCopy,
     .whileRunning = true,
     .told = Kind::accessRefused,
     .owner = "root",
     .mend = "sudo chown nobody: ",
     .mended = [](const SeededPreferences& seeded) { ownedBy(seeded.path(), "nobody"); }},
    // A journal a killed writer left, which a file the user may only read cannot take back.
    {.name = "a read-only file with a journal to roll back, at start",
     .refuse =
         [](const SeededPreferences& seeded) {
             leaveHotJournal(seeded.path());
             ownedBy(seeded.path() + QStringLiteral("-journal"), "nobody");
             modeOf(seeded.path(), 0400);
         },
     .told = Kind::accessRefused,
     .owner = "nobody",
     .mend = "chmod u+rw ",
     .mended = [](const SeededPreferences& seeded) { modeOf(seeded.path(), 0600); }},
    {.name = "the folder may not be searched, at start",
     .refuse = [](const SeededPreferences& seeded) { modeOf(seeded.folder(), 0); },
     .told = Kind::accessRefused,
     .namesFolder = true,
     .owner = "nobody",
     .mend = "chmod u+rwx ",
     .mended = [](const SeededPreferences& seeded) { modeOf(seeded.folder(), 0700); }},
    // No journal can be made beside the file: reads go on, writes wait.
    {.name = "the folder root's, while running",
     .refuse =
         [](const SeededPreferences& seeded) {
             ownedBy(seeded.folder(), "root");
             modeOf(seeded.folder(), 0755);
         },
     .whileRunning = true,
     .told = Kind::accessRefused,
     .namesFolder = true,
     .owner = "root",
     .mend = "sudo chown nobody: ",
     .mended = [](const SeededPreferences& seeded) { ownedBy(seeded.folder(), "nobody"); },
     .readsRefused = false},
    // The first start, or the file deleted: the write that must make the file is refused.
    {.name = "the first file refused by its folder",
     .refuse =
         [](const SeededPreferences& seeded) {
             EXPECT_TRUE(QFile::remove(seeded.path()));
             ownedBy(seeded.folder(), "root");
             modeOf(seeded.folder(), 0755);
         },
     .told = Kind::accessRefused,
     .namesFolder = true,
     .owner = "root",
     .mend = "sudo chown nobody: ",
     .mended = [](const SeededPreferences& seeded) { ownedBy(seeded.folder(), "nobody"); },
     .fileThere = false},
};

// A clock the test moves past the store's short pause after a failed look.
struct AccessClock {
    std::chrono::steady_clock::time_point now{};
    void pass() { now += std::chrono::seconds(3); }
};

class AccessRun {
public:
    AccessRun(const AccessFault& row, const SeededPreferences& seeded, const NobodyAndRoot& users)
        : m_row(row), m_seeded(seeded), m_users(users),
          m_health(std::make_shared<PreferenceFileHealth>([this] { return m_clock.now; }))
    {
    }

    Problems run()
    {
        if (!m_row.whileRunning)
            asRoot(m_row.refuse);
        m_store = std::make_unique<SqlitePreferenceStore>(
            m_seeded.path(), [] { return preferenceTestNow(); }, nullptr, m_health);
        m_settings = std::make_unique<SettingsStore>(*m_store, accessSettingsKey);
        m_delivery = std::make_unique<DeliveryStore>(*m_store, accessDeliveryKey);
        if (m_row.whileRunning) {
            m_problems << differences(*m_store, seededValues(), QStringLiteral("before the refusal"));
            asRoot(m_row.refuse);
        }
        checkRefused();
        checkStoresRefused();
        asRoot(m_row.mended);
        checkOutlived();
        checkStoresOutlived();
        return m_problems;
    }

private:
    void asRoot(const std::function<void(const SeededPreferences&)>& act)
    {
        if (!m_users.becomeRoot())
            m_problems << QStringLiteral("could not step back to root");
        act(m_seeded);
        if (!m_users.becomeNobody())
            m_problems << QStringLiteral("could not become nobody again");
        m_clock.pass();
    }

    void fail(const QString& problem) { m_problems << problem; }

    // What the user is told: the kind, the place, the owner and the command, at once.
    void checkTold(Use use, const QString& when)
    {
        const auto& trouble = m_health->trouble(use);
        if (!trouble)
            return fail(when + QStringLiteral(": nothing told"));
        const QString place = m_row.namesFolder ? m_seeded.folder() : m_seeded.path();
        const QString text = trouble->description();
        if (trouble->kind != m_row.told || trouble->place != place || trouble->owner != QLatin1String(m_row.owner)
            || !trouble->mend.startsWith(QLatin1String(m_row.mend)) || !text.contains(trouble->mend)
            || !text.contains(place))
            fail(when + QStringLiteral(": told ") + text);
        if (!m_health->isLasting(use))
            fail(when + QStringLiteral(": not told at once"));
    }

    void checkRefused()
    {
        if (m_row.fileThere && !m_row.readsRefused)
            m_problems << differences(*m_store, seededValues(), QStringLiteral("while writes are refused"));
        if (m_row.fileThere && m_row.readsRefused) {
            for (const auto& [key, value] : seededValues()) {
                if (!m_store->value(key).isBusy())
                    fail(QStringLiteral("%1 reads %2").arg(key, m_store->value(key).debugDescription()));
            }
            checkTold(Use::reading, QStringLiteral("reading"));
        }
        if (m_store->isUnreadable())
            fail(QStringLiteral("the preferences read unreadable"));
        const QStringList entries = folderEntries(m_seeded.folder());
        try {
            if (m_store->resetUnreadableStorage())
                fail(QStringLiteral("a reset set the file aside"));
        } catch (const PreferenceWriteError&) {
        }
        if (folderEntries(m_seeded.folder()) != entries)
            fail(QStringLiteral("the folder changed: ") + folderEntries(m_seeded.folder()).join(QLatin1Char(' ')));
        try {
            m_store->setData(accessRecordKey, accessRecord);
            fail(QStringLiteral("the record was written"));
        } catch (const PreferenceWriteError& error) {
            if (!error.trouble() || error.trouble()->kind != m_row.told)
                fail(QStringLiteral("the write was refused without its cause"));
        }
        checkTold(Use::writing, QStringLiteral("writing"));
    }

    void checkOutlived()
    {
        Values expected = m_row.fileThere ? seededValues() : Values{};
        // The write that waited lands by itself once the file takes it.
        m_store->tryWriting();
        if (m_health->trouble(Use::writing))
            fail(QStringLiteral("the write probe still meets ") + m_health->trouble(Use::writing)->description());
        try {
            m_store->setData(accessRecordKey, accessRecord);
        } catch (const PreferenceWriteError& error) {
            fail(QStringLiteral("after the mend the record was refused: ") + error.debugDescription());
        }
        expected.removeIf([](const auto& entry) { return entry.first == accessRecordKey; });
        expected.append({accessRecordKey, PreferenceValue::data(accessRecord)});
        m_problems << differences(*m_store, expected, QStringLiteral("after the mend"));
        if (m_health->hasTrouble())
            fail(QStringLiteral("trouble still told after the mend"));
        m_problems << differences(*openPreferences(m_seeded.path()), expected, QStringLiteral("after a restart"));
        if (!folderEntries(m_seeded.folder()).filter(QStringLiteral(".damaged-")).isEmpty())
            fail(QStringLiteral("something was set aside"));
    }

    // Stores read before the refusal keep what they read and keep the record in memory; stores
    // that could not read wait, refuse changes as busy and offer no reset.
    void checkStoresRefused()
    {
        if (m_row.whileRunning || !m_row.fileThere) {
            const PersistenceReadState expected =
                m_row.fileThere ? PersistenceReadState::loaded(2) : PersistenceReadState::absent();
            if (m_settings->readState() != expected || (m_row.fileThere && !(m_settings->settings() == accessSettings)))
                fail(QStringLiteral("the settings read before were given up"));
            m_delivery->confirmDelivery(accessMeeting(2), Date(2000), Date(2001));
            if (!m_delivery->hasUnwrittenChanges())
                fail(QStringLiteral("the record was not kept to be written"));
            return;
        }
        if (!m_settings->readState().isBusy() || !m_delivery->readState().isBusy())
            fail(QStringLiteral("the stores do not wait for the file"));
        if (storeErrorOf([&] { m_settings->recoverUnreadableData(); }) != PersistenceStoreError::recoveryNotRequired())
            fail(QStringLiteral("a reset is offered"));
        if (storeErrorOf([&] { m_delivery->confirmDelivery(accessMeeting(2), Date(2000), Date(2001)); })
            != PersistenceStoreError::storageBusy())
            fail(QStringLiteral("the record was not refused as busy"));
    }

    void checkStoresOutlived()
    {
        m_settings->readAgainIfBusy();
        m_delivery->readAgainIfBusy();
        if (m_row.fileThere
            && (!(m_settings->settings() == accessSettings) || !m_delivery->isConfirmed(accessMeeting(1), Date(1000))))
            fail(QStringLiteral("after the mend the stores do not read what they held"));
        if (m_delivery->hasUnwrittenChanges())
            m_delivery->writeUnwrittenChanges();
        else
            m_delivery->confirmDelivery(accessMeeting(2), Date(2000), Date(2001));
        if (m_delivery->hasUnwrittenChanges())
            fail(QStringLiteral("the record still waits after the mend"));
        if (!DeliveryStore(*openPreferences(m_seeded.path()), accessDeliveryKey)
                 .isConfirmed(accessMeeting(2), Date(2000)))
            fail(QStringLiteral("after a restart the record is not there"));
    }

    const AccessFault& m_row;
    const SeededPreferences& m_seeded;
    const NobodyAndRoot& m_users;
    AccessClock m_clock;
    std::shared_ptr<PreferenceFileHealth> m_health;
    std::unique_ptr<SqlitePreferenceStore> m_store;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<DeliveryStore> m_delivery;
    Problems m_problems;
};

} // namespace

TEST(PreferenceFileAccess, ARefusalIsToldWithItsMendAndOutlivedNeverTakenForDamage)
{
    // Modes stop no one running as root: the check acts as nobody, and only root may become
    // nobody and step back to refuse and to mend.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as the user nobody and to give files to root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_TRUE(nobody);
    const NobodyAndRoot users{.uid = nobody->pw_uid, .gid = nobody->pw_gid};
    for (const AccessFault& row : accessFaults) {
        SCOPED_TRACE(row.name);
        const SeededPreferences seeded;
        seedStores(seeded.path());
        ownedBy(seeded.folder(), "nobody");
        ownedBy(seeded.path(), "nobody");
        const Problems problems = inChildProcess([&] {
            if (::setgroups(0, nullptr) != 0 || !users.becomeNobody())
                return Problems{QStringLiteral("could not become nobody")};
            return AccessRun(row, seeded, users).run();
        });
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
}

// The command that mends a refusal is one a shell takes as it stands: a path under the home
// folder from "~", any other quoted where it must be.
TEST(PreferenceFileAccess, TheMendIsACommandAShellTakesAsItStands)
{
    QTemporaryDir home;
    // The home folder is the temporary one for the test, and the real one again after it.
    const std::shared_ptr<void> restoreHome(nullptr,
                                            [savedHome = qgetenv("HOME")](void*) { qputenv("HOME", savedHome); });
    qputenv("HOME", QFile::encodeName(home.path()));
    const struct {
        const char* name;
        QString folder;
        QString mend;
    } rows[] = {
        {.name = "under the home folder",
         .folder = home.filePath(QStringLiteral(".config/q")),
         .mend = QStringLiteral("mv ~/.config/q/preferences.sqlite3 ~/.config/q/preferences.sqlite3.moved")},
        {.name = "a space and a quote in the name",
         .folder = home.filePath(QStringLiteral("it's mine")),
         .mend =
             QStringLiteral("mv '%1/it'\\''s mine/preferences.sqlite3' '%1/it'\\''s mine/preferences.sqlite3.moved'")
                 .arg(home.path())},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = row.folder + QStringLiteral("/preferences.sqlite3");
        ASSERT_TRUE(QDir().mkpath(path));
        const auto trouble = preferenceAccessTrouble(path, PreferenceFileUse::reading);
        ASSERT_TRUE(trouble);
        EXPECT_EQ(trouble->kind, PreferenceFileTrouble::Kind::notAFile);
        EXPECT_EQ(trouble->mend, row.mend);
    }
}
