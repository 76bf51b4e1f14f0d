/*
 * Keeps reads and writes as separate spells, each with its latest trouble, its start and whether
 * it was already found lasting. changed is emitted only when what a listener sees would differ.
 */
#include "platform/PreferenceFileHealth.h"

namespace quorvane {

PreferenceFileHealth::PreferenceFileHealth(Clock clock, QObject* parent) : QObject(parent), m_clock(std::move(clock)) {}

void PreferenceFileHealth::noteFailure(Use use, const PreferenceFileTrouble& trouble)
{
    Spell& current = spell(use);
    const bool began = !current.trouble;
    if (began)
        current.since = m_clock();
    const bool troubleChanged = current.trouble != trouble;
    current.trouble = trouble;
    // Lasting is checked only when a failure arrives: failures at 0 s and 130 s emit on the
    // second, once, since toldLasting then stays set.
    const bool foundLasting = !current.toldLasting && isLasting(use);
    current.toldLasting = current.toldLasting || foundLasting;
    if (began || troubleChanged || foundLasting)
        Q_EMIT changed();
}

void PreferenceFileHealth::noteSuccess(Use use)
{
    Spell& current = spell(use);
    if (!current.trouble)
        return;
    current = Spell{};
    Q_EMIT changed();
}

bool PreferenceFileHealth::isLasting(Use use) const
{
    const Spell& current = spell(use);
    // A refusal that waits for the user to mend it is told at once: it passes by no waiting.
    return current.trouble && (current.trouble->waitsForTheUser() || m_clock() - current.since >= lastingAfter);
}

} // namespace quorvane
