#pragma once

namespace tagora {

// For the checks that a job is printed once across a crash: when the
// environment variable TAGORA_TEST_KILL_AT names this point ("accepted"), or
// the point and a count ("accepted:3", the third time it is reached), the
// process kills itself here with SIGKILL, as a power cut or kill -9 would
// stop it. Without the variable it costs one look at the environment.
void KillPointReached(const char* point);

} // namespace tagora
