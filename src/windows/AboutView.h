#pragma once

#include "windows/AboutContent.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QVBoxLayout;

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The About window's content: the clock symbol, the name, the version, a one-line description, a
// privacy caption and the product links that the information dictionary holds. It reads nothing
// else and keeps nothing.
class AboutView : public QWidget {
    Q_OBJECT
public:
    // `linkURL` gives the acceptable address behind an information-dictionary key, or nothing;
    // `open` hands a chosen link to the browser and answers whether it did.
    AboutView(const std::optional<QVariantMap>& infoDictionary,
              std::function<std::optional<QUrl>(const QString& key)> linkURL,
              std::function<QCoro::Task<bool>(QUrl)> open, QWidget* parent = nullptr);

    // What the window says about the last link that did not open; empty when none.
    QString failureText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The line under the links keeps the height of the longest thing it can say at the window's
    // width, said or not, so that nothing in the window moves when a link fails or opens.
    void keepFailureRoom();
    // The product links, each a button; their failure texts are kept to make room for.
    void addLinkRow(QVBoxLayout* column, const QList<AboutContent::ProductLink>& links);

    void openLink(const QUrl& url);
    static QCoro::Task<void> showWhetherOpened(QPointer<AboutView> self, QCoro::Task<bool> opening, QUrl url);

    std::function<QCoro::Task<bool>(QUrl)> m_open;
    QLabel* m_failure = nullptr;
    // What the line says for each link that does not open.
    QStringList m_failureTexts;
    int m_failureMargins = 0;
};

} // namespace quorvane
