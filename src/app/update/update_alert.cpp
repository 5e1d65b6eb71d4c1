/*
 * Composes the text and buttons of the offer alert from an offer and the running version, and
 * hands the unshown alert to the caller, who owns it.
 */
#include "app/update/update_alert.h"

namespace qv::Update {

std::unique_ptr<QuorvadelAlert> alert(const Offer& offer, const std::string& current) {
    auto a = std::make_unique<QuorvadelAlert>();
    const QString version = QString::fromStdString(offer.version);
    a->alertStyle = QuorvadelAlert::Style::informational;
    a->messageText = QStringLiteral("Quorvadel ") + version + QStringLiteral(" is available");
    QString info = QStringLiteral("You have ") + QString::fromStdString(current) + QStringLiteral(".");
    // Without notes the paragraph is left out whole, so no blank gap appears before the closing
    // sentence.
    if (!offer.notes.empty()) info += QStringLiteral("\n\n") + QString::fromStdString(offer.notes);
    info += QStringLiteral("\n\nThe installer replaces this version; your settings and logs stay.");
    // The alert's labels show plain text only, so markup in the notes is never rendered.
    a->informativeText = info;
    // Keep this button first: UpdateWatch::popUp() opens the download when the answer is 1000, the
    // first button's.
    a->addButton(QStringLiteral("Download ") + version);
    a->addButton(QStringLiteral("Later"));
    return a;
}

}  // namespace qv::Update
