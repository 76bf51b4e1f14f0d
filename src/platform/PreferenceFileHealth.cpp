#include "platform/PreferenceFileHealth.h"

namespace quorvane {

PreferenceFileHealth::PreferenceFileHealth(Clock clock, QObject* parent) : QObject(parent), m_clock(std::move(clock)) {}

void PreferenceFileHealth::noteFailure(const PreferenceFileTrouble& trouble)
{
    const bool began = !m_trouble;
    if (began)
        m_since = m_clock();
    const bool troubleChanged = m_trouble != trouble;
    m_trouble = trouble;
    const bool foundLasting = !m_toldLasting && isLasting();
    m_toldLasting = m_toldLasting || foundLasting;
    if (began || troubleChanged || foundLasting)
        Q_EMIT changed();
}

void PreferenceFileHealth::noteSuccess()
{
    if (!m_trouble)
        return;
    m_trouble.reset();
    m_toldLasting = false;
    Q_EMIT changed();
}

bool PreferenceFileHealth::isLasting() const
{
    return m_trouble && m_clock() - m_since >= lastingAfter;
}

bool PreferenceFileHealth::cannotBeRead() const
{
    return isLasting() && m_trouble->kind == PreferenceFileTrouble::Kind::readFailed;
}

} // namespace quorvane
