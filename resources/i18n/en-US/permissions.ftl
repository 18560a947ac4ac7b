## permissions.ftl — Pivra UI (en-US): the permissions window (perm-*)

perm-screen = Screen Recording
perm-microphone = Microphone
perm-camera = Camera
perm-input-monitoring = Keyboard and mouse
perm-intro = Vantrel needs these permissions to work. Grant keyboard and mouse access before you record, or your desktop will ask for input monitoring when you click Start Recording.
perm-grant-hint = After you choose Grant Access, allow “{ $app_name }” in your desktop’s privacy settings. You may need to reopen the app after screen recording is allowed.
perm-screen-audio-title = Screen Recording and System Audio
perm-screen-audio-desc = Capture the screen and product audio in your demo
perm-screen-path = Desktop settings → Privacy → Screen Recording
perm-mic-desc = Record your voiceover
perm-mic-path = Desktop settings → Privacy → Microphone
perm-camera-desc = Record your picture-in-picture camera
perm-camera-path = Desktop settings → Privacy → Camera
perm-input-desc = Record clicks and key presses for auto zoom. You can still record without this, but zoom won’t have those events.
perm-input-path = Desktop settings → Privacy → Input Monitoring
perm-get-started = Get Started
perm-screen-required = Screen Recording access is required
perm-not-detected = Access not detected. Try again.
perm-check-app = Check “{ $app_name }” in the list
perm-allowed = Allowed
perm-screen-check = Screen capture needs a desktop session that Vantrel can record: an X11 session, or a Wayland session with a screen-sharing portal.
perm-mic-check = No sound settings app was found. Check that a microphone is connected and that the sound server (PulseAudio or PipeWire) lists it as an input.
perm-camera-check = No camera settings app was found. Check that a camera is connected and that your user may open it (membership of the “video” group).
perm-input-check = Keyboard and mouse events are read in X11 sessions. Log in to an X11 session (or one with XWayland).
