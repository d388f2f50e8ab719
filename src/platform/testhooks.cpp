/*
 * Reads the kill point once per process and counts only the arrivals at that point.
 */
#include "platform/testhooks.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <csignal>
#include <unistd.h>

namespace tagora {

void KillPointReached(const char* point)
{
    static const QByteArray wanted = qgetenv("TAGORA_TEST_KILL_AT");
    if (wanted.isEmpty())
        return;
    const QList<QByteArray> parts = wanted.split(':');
    if (parts.value(0) != point)
        return;
    // A count that does not parse reads as 0, which kills on the first arrival.
    static int reached = 0;
    const int at = parts.size() > 1 ? parts[1].toInt() : 1;
    if (++reached < at)
        return;
    ::kill(::getpid(), SIGKILL);
}

} // namespace tagora
