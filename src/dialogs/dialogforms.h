#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace tagora {

// The dialogs a command can open and the controls each form lays out, by
// the names a script addresses them with. Built from the forms alone: no
// data folder is opened and nothing is shown.
struct DialogForm {
    QString name;
    QStringList controls;
};
std::vector<DialogForm> DialogForms();

} // namespace tagora
