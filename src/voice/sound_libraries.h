// The sound libraries under PortAudio: what they print and what ALSA keeps
// loaded. ALSA and JACK write their errors to standard error, and
// PortAudio's initialisation makes them report every device it probes that
// is absent (a card that is not there, a JACK server that is not running):
// dozens of lines that read like failures on a start that went well.
#pragma once

#include <functional>

// From now on ALSA's and JACK's messages go to the log (ALSA's errors and
// JACK's errors as warnings, JACK's information as information) instead of
// standard error. Before the first PortAudio call; a second call does
// nothing. Any thread may then get them.
void route_sound_library_messages();

// Runs `probe` with the messages of its thread dropped: what it makes the
// libraries print only tells of devices that are absent. Other threads'
// messages still reach the log.
void probe_quietly(const std::function<void()>& probe);

// Frees ALSA's global configuration, and with it every plugin loaded for it
// that no open device uses: the probing loads them all (the a52 playback
// encoder with its codec libraries, for a program that only records). The
// next open reads the configuration again and loads what it needs. Not while
// another thread is inside ALSA.
void unload_unused_alsa_plugins();
