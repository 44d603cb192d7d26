# Sourced by the scripts: a private X display (Xvfb) with a window manager and
# a private PulseAudio server with null sinks, all ended when the shell exits.
# Each of the radio and speakers sinks has a capture device that hears what is
# played into it; the slow sink (8 kHz mono) consumes audio far slower than
# the others deliver it; Line_In_32bit delivers 32-bit integer samples.

start_test_session() {
  local n
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then break; fi
  done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  _velmora_xvfb=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 100); do
    if xdpyinfo >/dev/null 2>&1; then break; fi
    sleep 0.05
  done
  openbox >/dev/null 2>&1 &
  _velmora_wm=$!

  export XDG_RUNTIME_DIR="$(mktemp -d /tmp/velmora-run.XXXXXX)"
  chmod 700 "$XDG_RUNTIME_DIR"
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load="module-native-protocol-unix" \
    --load="module-null-sink sink_name=velmora_radio sink_properties=device.description=USB_Audio_CODEC" \
    --load="module-null-sink sink_name=velmora_speakers sink_properties=device.description=Speakers" \
    --load="module-null-sink sink_name=velmora_slow rate=8000 channels=1 format=float32le sink_properties=device.description=Slow_Line" \
    --load="module-remap-source master=velmora_radio.monitor source_name=velmora_radio_in source_properties=device.description=USB_Audio_CODEC" \
    --load="module-remap-source master=velmora_speakers.monitor source_name=velmora_speakers_in source_properties=device.description=Speakers_Monitor" \
    --load="module-remap-source master=velmora_speakers.monitor source_name=velmora_line32 format=s32le source_properties=device.description=Line_In_32bit" \
    >/dev/null 2>&1 &
  _velmora_pulse=$!
  export SDL_AUDIODRIVER=pulseaudio
  trap stop_test_session EXIT
  sleep 0.3
}

# Wine for the Windows program's tests, on the display and sound server above:
# one prefix per user, kept between runs (creating one takes a minute or
# two), and a Wine server that stays up for a minute after its last program
# ends, so that the test executables started one after the other find it
# warm (a cold start costs seconds each). It is never killed here: other
# sessions of the same user may be running programs on it.
start_wine_session() {
  export WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/velmora/wine64"
  export WINEARCH=win64 WINEDEBUG=-all
  # No Mono or Gecko download prompts: the program needs neither.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Its output goes nowhere: at exit it lists every object it held.
  wineserver -p60 >/dev/null 2>&1
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
}

stop_test_session() {
  kill "${_velmora_pulse:-}" "${_velmora_wm:-}" "${_velmora_xvfb:-}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "${XDG_RUNTIME_DIR:-/nonexistent}"
}
