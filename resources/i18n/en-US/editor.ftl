## editor.ftl — Pivra UI (en-US): the editor (editor-*)

canvas-aspect-original = Original
canvas-aspect-widescreen = 16:9 Landscape
canvas-aspect-portrait = 9:16 Portrait
canvas-aspect-square = 1:1 Square
canvas-aspect-classic = 4:3 Landscape
canvas-aspect-tall = 3:4 Portrait
canvas-aspect-four-five = 4:5
canvas-aspect-original-hint = Match the recorded display, window, or area
canvas-aspect-widescreen-hint = YouTube, landscape
canvas-aspect-portrait-hint = TikTok, Reels, Shorts
canvas-aspect-square-hint = Instagram square
canvas-aspect-classic-hint = Classic 4:3
canvas-aspect-tall-hint = Portrait 4:3
canvas-aspect-four-five-hint = Feed posts
canvas-aspect-common = Common Ratios
canvas-aspect-platforms = Platform Presets
canvas-aspect-preset-portrait = Portrait
canvas-aspect-preset-iphone = App Store iPhone
canvas-aspect-preset-ipad = App Store iPad
canvas-aspect-preset-tv = App Store TV
canvas-aspect-preset-ig-story = Instagram Story
canvas-aspect-preset-ig-post = Instagram Post
canvas-aspect-preset-tiktok = TikTok
canvas-aspect-preset-youtube = YouTube
canvas-aspect-preset-yt-shorts = YouTube Shorts
overlay-mode-mask = Mask
overlay-mode-highlight = Spotlight
overlay-mode-arrow = Arrow
overlay-mode-box = Box
overlay-mode-outline = Outline
overlay-mode-circle = Circle
overlay-mode-text = Text
# What a new text layer says until the user types its own.
editor-overlay-text-default = Text
overlay-mode-mosaic = Mosaic
overlay-mode-highlighter = Highlighter
overlay-mode-step = Step
overlay-mode-blur = Blur
overlay-mode-pen = Pen
overlay-mode-magnifier = Magnifier
overlay-shape-circle = Circle
overlay-shape-rounded = Rounded
overlay-shape-rectangle = Rectangle
overlay-shape-square = Square
editor-skip-back = Skip Back 3s
editor-skip-forward = Skip Forward 3s
editor-select-adjust = Select / Adjust
editor-timeline-layers = Timeline tracks
editor-show-zoom-track = Show zoom track
editor-show-transform3d-track = Show 3D track
editor-show-mask-track = Show overlay track
editor-show-broll-track = Show B-roll Track
editor-show-marker-track = Show Marker track
editor-loop = Loop
editor-qorm = Qorm
editor-recompute-zoom = Recompute Zoom
editor-blade-tip = Blade: click the timeline to split a clip
editor-smart-clip = Smart Clipping
editor-smart-clip-tip = Smart Clipping: find pauses and shorten them all at once
editor-smart-clip-settings = Smart Clipping
editor-smart-clip-speech = Speech
editor-smart-clip-music = Music
editor-smart-clip-params = How pauses are treated
editor-smart-clip-threshold = Silence threshold
editor-smart-clip-min = Minimum duration
editor-smart-clip-keep = Keep duration
editor-smart-clip-threshold-hint = Quieter than this counts as a pause. Drag right if keyboard clicks keep slipping through; left if word endings get bitten off.
editor-smart-clip-min-hint = How long a pause must last before it is worth cutting. 0.5s leaves breaths; only longer stalls get trimmed.
editor-smart-clip-keep-hint = How much quiet to leave between sentences. 0.10–0.20s still sounds like you; 0s slams one line into the next.
editor-smart-clip-result = What this would change
editor-smart-clip-result-line =
    { $count ->
        [one] { $count } pause · { $saved } shorter ({ $pct }%)
       *[other] { $count } pauses · { $saved } shorter ({ $pct }%)
    }
editor-smart-clip-details = Pauses
editor-smart-clip-shorten = Shorten to { $keep }
editor-smart-clip-reanalyze = Re-analyze
editor-smart-clip-apply = Apply to timeline
editor-smart-clip-empty = No long pauses found
editor-smart-clip-no-audio = This recording has no audio to analyze
editor-smart-clip-done =
    { $count ->
        [one] Shortened { $count } pause · { $saved } off the timeline
       *[other] Shortened { $count } pauses · { $saved } off the timeline
    }
editor-smart-clip-none = Nothing to cut with these settings
editor-typing-speed = Speed Up Typing
editor-typing-speed-tip = Speed up typing: find keystroke runs and play them faster
editor-typing-speed-hint = Speed up the stretches where you type.
editor-typing-speed-rate = Speed
editor-typing-speed-result = Result
editor-typing-speed-result-line =
    { $count ->
        [one] { $count } typing run · { $speed }× · about { $saved } shorter
       *[other] { $count } typing runs · { $speed }× · about { $saved } shorter
    }
editor-typing-speed-details = Typing Runs
editor-typing-speed-hit = #{ $n } · { $span }
editor-typing-speed-keys =
    { $count ->
        [one] { $count } key
       *[other] { $count } keys
    }
editor-typing-speed-empty = No typing found
editor-typing-speed-apply = Apply to timeline
editor-typing-speed-done =
    { $count ->
        [one] Speeded up { $count } typing run to { $speed }× · about { $saved } shorter
       *[other] Speeded up { $count } typing runs to { $speed }× · about { $saved } shorter
    }
editor-typing-speed-none = No typing runs to speed up
editor-split-before-tip = Drop everything before the playhead
editor-split-keep-tip = Split here, keep both sides
editor-split-after-tip = Drop everything after the playhead
editor-scrub-tip = Scrub: drag the timeline to find a moment
editor-crop-tip = Crop: keep the part that matters, hide the rest
editor-crop-reset = Reset
editor-crop-done = Done
editor-toggle-mask-track = Show / hide Mask track
editor-toggle-broll-track = Show / hide B-roll track
editor-timeline-zoom = Timeline zoom
editor-add-zoom = Add zoom
editor-add-music = Add music
editor-manual-suffix = { " · Manual" }
editor-add-overlay = Add Overlay
editor-broll-empty-hint = Drag a clip from the library here
editor-add-broll = Add B-roll
editor-select-library-first = Select a clip in the library first
editor-delete-clip = Delete Clip
editor-jump-to-start = Jump to Start
editor-disable-keep = Disable (Keep)
editor-enable-segment = Enable
editor-unlock-manual = Unlock Manual
editor-split-at-playhead = Split at Playhead
editor-split-zoom-need-playhead = Move the playhead inside the zoom before splitting
editor-delete-caption = Delete Caption
editor-caption-deleted = Caption deleted
editor-change-transition = Change Type
editor-set-speed = Set Speed
editor-set-volume = Set Volume
editor-split-clip = Split
editor-reset-trim = Reset Trim
editor-merge-next = Merge with Next
editor-merge-prev = Merge with Previous
editor-mask-deleted = Mask clip deleted
editor-broll-deleted = B-roll clip deleted
editor-merged-next = Merged with the next clip
editor-merged-prev = Merged with the previous clip
editor-filter-placeholder = Filter
editor-library-empty = No media yet
editor-library-no-match = Nothing matches
editor-library-broll = B-roll
editor-library-stock = Stock
editor-library-templates = Templates
editor-library-stock-empty = No stock media yet
editor-library-templates-empty = No templates yet
editor-sort-newest = Newest
editor-sort-name = Name
editor-sort-kind = Kind
editor-drag-to-broll = Drag to the B-roll track
editor-untitled-preset = Untitled Preset
editor-preset-missing = Preset not found
editor-preset-applied = Applied “{ $name }”
editor-nothing-to-save = No project to save
editor-preset-created = Created “{ $name }”
editor-preset-hint = Save the current background, cursor, and style, then apply them to other recordings
editor-no-presets = No presets yet
editor-preset-name = Preset name
editor-preset-imported = Imported “{ $name }”
editor-preset-exported = Exported “{ $name }”
editor-preset-file = Style preset
editor-show-in-finder = Show in File Manager
editor-clear-default = Clear Default
editor-set-default = Set as Default
editor-ai-local-panel = Assistant
editor-ai-llm-panel = AI Chat
editor-ai-send-hint = Enter to send · Shift+Enter for a new line
editor-ai-send-hint-local = Enter to run the command
editor-ai-placeholder = Ask for an edit…
editor-ai-working = Working…
editor-ai-need-provider = Add an AI provider in Settings to chat. Slash commands still work.
editor-ai-too-many-tools = Stopped after too many tool steps. Try a more specific request.
editor-ai-request-failed = The AI request didn’t finish. Check Settings and try again.
editor-title = Edit Recording
editor-no-recording = No recording to edit
editor-missing-screen-preview = Screen track is missing; cannot preview
editor-decoding-preview = Decoding preview…
editor-empty-screen-track = The screen track is empty. Frames may not have been written.
editor-probe-failed = Couldn’t probe the video ({ $kb } KB). Check ffmpeg / ffprobe on this computer.
editor-decode-failed = No frames decoded ({ $kb } KB). The screen track may be damaged, or preview decoding failed.
editor-decode-past-end = Nothing to show at { $at }: the recording ends at { $end }. The movie is sound; the edit asks for times past its end. Trim or delete the clip there.
editor-decoding-lost = The preview stopped decoding the picture. Press Play to start it again.
editor-sound-lost = The preview lost its sound and plays on without it. Press Play to start it again.
editor-no-screen-export = No screen track to export
editor-nothing-to-export = Nothing to export
editor-export-starting = Starting export…
editor-export-choose-folder = Choose Another Folder…
editor-final-cut = Export
editor-exported = Exported { $name }
editor-exported-to = Exported { $name } to { $folder }
editor-export-finished = Export finished
editor-camera-preview-failed = Camera preview failed: { $error }
editor-error-with-size = { $error } ({ $kb } KB)
editor-zoom-updated = Updated { $updated } · kept { $kept } (manual)
editor-clip-split = Clip split
editor-split-need-playhead = Move the playhead into a clip before splitting
editor-clip-trim-before = Dropped everything before the playhead
editor-clip-trim-after = Dropped everything after the playhead
editor-trim-before-need = Nothing to drop before the playhead
editor-trim-after-need = Nothing to drop after the playhead
editor-clip-deleted-joined = Deleted. Remaining clips were joined.
editor-keep-one-clip = Keep at least one clip
editor-gap-too-small-zoom = This gap is too small for a zoom
editor-clip-too-short-mask = This clip is too short for a mask
editor-media-missing = Media file is missing
editor-clip-too-short-broll = This clip is too short for B-roll
editor-no-open-project = No project is open
editor-assets-imported =
    { $count ->
        [one] Imported { $count } file
       *[other] Imported { $count } files
    }
editor-asset-deleted = Removed from the library
editor-import-first-frame = { $name } is animated: its first frame is used, as a still picture
editor-broll-lengthened = { $name } lasts under 0.4 s: on the B-roll track it shows for 0.4 s, its last frame held
editor-unknown-command = Unknown command
editor-trim-reset = Trim reset
editor-opening = Opening editor…
editor-preparing-media = Preparing media…
editor-waiting-frames = Waiting for frames…
editor-export-locked = Exporting — editing is paused
editor-export-film = Export Video
editor-save-failed = Couldn’t save the edit: { $error }
editor-undo-not-kept = This project is too large for all of its undo steps to be kept when it closes: undo reaches every step until then
editor-undo-too-large = This change can't be undone: the project is too large for undo to keep a copy of it
editor-values-fitted = This project held values out of range or that could not be read, now brought into range or set to their defaults: { $keys }
editor-project-read-only = This project cannot be changed ({ $error }): it plays and exports, but no edit is saved. Copy it to a folder you can write to, to edit it.
editor-take-damaged = Part of this recording is lost: { $lost }. What remains plays, edits and exports.
editor-lost-camera = the camera's picture
editor-lost-mic = the microphone's sound
editor-lost-system-audio = the computer's sound
editor-lost-events = the clicks, keys and pointer path (their database does not read)
editor-lost-screen-end = the screen's picture after { $plays } s of the { $listed } s recorded (the movie was cut off)
editor-undo-fewer-steps =
    { $count ->
        [one] This project is large: undo keeps only its last step
       *[other] This project is large: undo keeps only its last { $count } steps
    }
editor-close-unsaved = Not closed: the edit couldn’t be saved ({ $error }), and closing now would lose it. Your changes are still here.
editor-take-folder-gone = The take’s folder is gone ({ $folder }), so the edit can’t be saved there. Your changes are still here: save the edit elsewhere to keep it.
editor-replace-unsaved = The changes to { $name } are not saved. Opening { $next } now would lose them: save the edit elsewhere first, or discard the changes.
editor-replace-discard = Discard Changes
editor-save-edit-elsewhere = Save Edit Elsewhere…
editor-edit-saved-elsewhere = The edit is saved as { $file }
editor-edit-kept-beside = edit.json was changed by another window since this one opened it, so it was left as it is. This window’s edit is saved beside it as “{ $file }”.
editor-menu = Menu
editor-current-project = Show Project in File Manager
editor-caption-preview = Caption preview
editor-canvas-hint = Space to play · ←→ frame by frame · drag the zoom box to adjust
editor-custom-color = Custom color
editor-frame = Frame
editor-preview-aspect = Preview Aspect
editor-canvas-scale = Canvas zoom
editor-fit-window = Fit canvas to window
editor-actual-size = Show at actual size
editor-timeline-resize = Drag to resize the timeline
editor-mask-clip = Mask clip
editor-annotate = Annotate
editor-annotate-clip = Annotation
editor-annotate-tools = Tools
editor-annotate-color = Color
editor-annotate-stroke = Stroke
editor-annotate-text-placeholder = Type text…
editor-annotate-emoji = Emoji
editor-annotate-select = Select annotation
editor-close-annotate-bar = Close annotation bar
editor-bring-to-front = Bring to Front
editor-send-to-back = Send to Back
editor-step-number = Number
editor-mosaic-block = Block size
editor-blur-amount = Blur
editor-highlighter-ink = Ink
editor-ai-redact = Auto Redact
editor-ai-redact-hint = Find and cover sensitive text
editor-line-style = Line style
editor-line-solid = Solid
editor-line-dashed = Dashed
editor-line-long-dash = Long dash
editor-line-short-dash = Short dash
editor-line-dotted = Dotted
editor-line-dash-dot = Dash-dot
editor-line-dash-dot-dot = Dash-dot-dot
editor-arrow-head = Arrow head
editor-arrow-none = None
editor-arrow-open = Open
editor-arrow-filled = Filled
editor-arrow-both = Both ends
editor-arrow-stick = Stick
editor-arrow-diamond = Diamond
editor-arrow-circle = Circle
editor-arrow-taper = Taper
editor-arrow-flip = Flip direction
editor-text-size = Text size
editor-broll-clip = B-roll Clip
editor-media-clip = Media
editor-full-length = Full length { $duration }
editor-broll-howto = Drag media from the Library onto the B-roll track, or select it and click + on the track.
editor-broll-count =
    { $count ->
        [one] { $count } segment · select a clip to edit layout
       *[other] { $count } segments · select a clip to edit layout
    }
editor-segment-index = Segment { $index } / { $total }
editor-broll-removed = B-roll removed
editor-image-too-large = { $name } is too large to show: pictures of more than 64 megapixels are not read
editor-scale = Scale
editor-auto-zoom-on = Auto zoom on
editor-auto-zoom-off = Auto zoom off
editor-az-enable = Enable
editor-az-zoom = Default Zoom
editor-az-idle = Default Idle
editor-az-advanced = Advanced
editor-az-min-interval = Min Interval
editor-az-move-threshold = Move Threshold
editor-az-zoom-out-delay = Zoom Out Delay
editor-az-regenerate = Regenerate All Zooms
editor-az-defaults = Auto-Zoom Defaults
editor-az-defaults-hint = Used when deriving segments; hit Regenerate to apply
editor-az-3d = Cinematic 3D
editor-az-3d-hint = 3D motion only plays on Transform 3D ranges. Off the range the screen stays flat; the edges ease in and out.
editor-az-3d-none = Flat
editor-az-3d-auto = Auto
editor-az-3d-rotate-left = Rotate Left
editor-az-3d-rotate-right = Rotate Right
editor-az-3d-tilt-up = Tilt Up
editor-az-3d-tilt-down = Tilt Down
editor-az-3d-perspective = Perspective
editor-az-effect = Zoom Look
editor-az-effect-hint = Camera moves the whole frame. Glass Loupe keeps the wide shot and magnifies the action under a lens.
editor-az-effect-camera = Camera
editor-az-effect-loupe = Glass Loupe
editor-az-motion-focused = Focused
editor-az-motion-smooth = Smooth
editor-az-motion-snippy = Snappy
editor-zoom-add-hint = Move the pointer to the zoom track below, then click + to add a clip
editor-zoom-count =
    { $count ->
        [one] { $count } segment · { $manual } manual
       *[other] { $count } segments · { $manual } manual
    }
editor-ai-mask-desc = Cover faces and sensitive details automatically
editor-ai-mask-soon = Coming soon
editor-ai-mask = AI Mask
editor-overlay-howto = Open Annotate, pick a tool, then click the video to place it. Timeline clips can be dragged. Clips can overlap.
editor-overlay-count =
    { $count ->
        [one] { $count } segment · select a clip to edit
       *[other] { $count } segments · select a clip to edit
    }
editor-mask-howto = Cover names, windows, or anything that should not ship. Add a blur, mosaic, or solid block, then drag it on the preview and trim it on the Mask track.
editor-mask-count =
    { $count ->
        [one] { $count } cover · select one to resize or change style
       *[other] { $count } covers · select one to resize or change style
    }
editor-add-mask = Solid cover
editor-mask-sensitive = Cover sensitive area
editor-mask-add-mosaic = Pixelate area
editor-mask-tools = Cover style
editor-mask-place-hint = Drag the handles on the preview. Stretch the clip on the Mask track to match when it appears.
editor-annotate-group = Group
editor-annotate-ungroup = Ungroup
editor-overlay-opacity = Overlay opacity
editor-dim-surroundings = Dim surroundings
editor-overlay-item = Segment #{ $index } · { $mode }
editor-prev-segment = Previous
editor-next-segment = Next
editor-overlay-mode-hint = Choose what this overlay draws
editor-mask-color = Mask color
editor-dim-color = Dim color
editor-feather = Feather
editor-corner-radius = Corner radius
editor-delete-segment = Delete Segment
confirm-delete-title = Delete this segment?
confirm-type-word = DELETE
confirm-type-hint = Type { $word } to confirm. This cannot be undone.
editor-canvas-aspect = Aspect Ratio
editor-backdrop = Background
editor-solid = Color
editor-gradient = Gradient
editor-wallpaper = Wallpaper
editor-image = Image
editor-blur = Blur
editor-swatch = Swatch
editor-wallpaper-macos = macOS
editor-wallpaper-unsplash = Unsplash
editor-wallpaper-spring = Spring
editor-wallpaper-sunset = Sunset
editor-wallpaper-radial = Radial
editor-wallpaper-random = Random
editor-wallpaper-star = Featured
editor-unsplash-featured = Featured
editor-unsplash-gradients = Gradients
editor-unsplash-nature = Nature
editor-unsplash-abstract = Abstract
editor-unsplash-dark = Dark
editor-unsplash-soft = Soft
editor-unsplash-city = City
editor-unsplash-loading = Loading photos…
editor-unsplash-need-key = Add an Unsplash Access Key to browse photos
editor-unsplash-need-key-hint = Settings → Advanced → Unsplash Access Key. Get a free key at unsplash.com/developers.
editor-unsplash-credit = Photo by { $name } on Unsplash
editor-bg-fit = Background Fit
editor-bg-fit-cover = Fill
editor-bg-fit-contain = Fit
editor-bg-fit-cover-hint = Fill the canvas; edges may be cropped
editor-bg-fit-contain-hint = Show the whole image; empty edges use the backdrop color
editor-bg-image-unreadable = { $name } can't be used as the background: it is not a picture this app can read.
editor-bg-blur = Background Blur
editor-choose-image = Choose Image
editor-change-image = Change Image
editor-remove-image = Remove Image
editor-no-image = No image
editor-frame-padding = Frame padding
editor-video-corners = Video corners
editor-shadow = Shadow
editor-margin = Margin
editor-device-frame = Device Frame
editor-device-frame-none = None
editor-device-frame-mac = Laptop
editor-device-frame-iphone = iPhone
editor-device-frame-ipad = iPad
editor-device-frame-chrome = Browser
editor-device-frame-safari = Browser (light)
editor-device-frame-iphone-hint = Works best with portrait recordings
editor-backdrop-hint = The background fills the preview. For wallpaper/image, choose Fill or Fit. Composition only — the screen track is unchanged.
editor-hide-cursor = Hide Cursor
editor-cursor-dot = Dot
editor-cursor-arrow = Arrow
editor-cursor-cross = Crosshair
editor-cursor-ring = Ring
editor-cursor-hand = Hand
editor-cursor-text = Text
editor-cursor-open-hand = Open Hand
editor-cursor-closed-hand = Closed Hand
editor-cursor-smoothing = Smoothing
editor-cursor-motion = MOTION
editor-cursor-clicks = CLICKS
editor-cursor-click-zoom = Zoom
editor-hide-when-idle = Hide when idle
editor-no-camera-track = This recording has no camera track.
editor-clip-index = Clip { $index } / { $total }
editor-current-clip = Current clip
editor-pip-on = Show camera: On
editor-pip-off = Show camera: Off
editor-pip-clip-position = Position in this clip
editor-pip-size = Camera size
editor-pip-appearance = Appearance
editor-pip-circle = Circle
editor-pip-circle-short = Circle
editor-pip-free = Free
editor-pip-corners = Corners
editor-pip-shadow = Shadow
editor-pip-remove-bg = Remove Background
editor-pip-remove-bg-working = Removing the background…
editor-pip-remove-bg-failed = Couldn't remove the background.
editor-pip-remove-bg-network = Couldn't reach the background service. Check the network and try again.
editor-mirror = Mirror
editor-stroke = Stroke
editor-stroke-enabled = Show stroke
editor-stroke-width = Stroke width
editor-timecode-edit-hint = Type MM:SS.CS, then press Enter
editor-timecode-nudge-minus = −0.1s · Shift −1s
editor-timecode-nudge-plus = +0.1s · Shift +1s
editor-not-added = None
editor-source-tracks = Source tracks
editor-audio-preset-mute = Mute
editor-audio-preset-standard = Standard
editor-audio-preset-fade = Fade
editor-audio-fade-in = Fade In
editor-audio-fade-out = Fade Out
editor-audio-fade-hint = Drag Fade In or Fade Out and watch the slopes on the timeline — that's when your recording eases in or out, so the finished video doesn't pop.
editor-mic-system-audio = Microphone and system audio
editor-bg-music = Background music
editor-choose-bg-music = Choose an audio file for background music
editor-music-volume = Music volume
editor-volume = Volume
editor-voice-ducking = Voice Ducking
editor-voice-ducking-hint = Music drops while you speak and eases back in the pauses. No keyframes to set.
editor-ducking-preview-hint = Preview ducking here before you export.
editor-audio-add-hint = Add music from the preview Add menu, or drop an audio file onto the Music track.
editor-remove-bg-music = Remove Background Music
editor-audio-hint = Microphone and system audio are separate tracks, so you can mix them independently. Background music references a file path and is not copied into the project.
editor-audio-export = Export composed audio
editor-audio-export-m4a = Export M4A
editor-audio-export-wav = Export WAV
editor-audio-export-hint = Saves the finished mix — volumes, fades, and ducking — as audio only.
editor-audio-export-empty = Nothing to export. Add microphone, system audio, or music first.
editor-audio-export-starting = Exporting composed audio…
editor-audio-exported = Exported { $name }
editor-mute-track = Mute
editor-unmute-track = Unmute
editor-muted = Muted
editor-show-captions = Show Captions
editor-hide-captions = Hide Captions
transcribe-model-not-a-model = The download is not a speech model ({ $got } came, not the model): download it again; if this keeps happening, the model server cannot be reached from here.
editor-captions-hint = Captions live in the project as captions.srt (source timeline). When visible, they are burned into the export and copied next to it as a sidecar .srt.
editor-captions-source = Source
editor-captions-src-none = None
editor-captions-src-auto = Transcribe
editor-captions-src-import = Import SRT
editor-captions-start = Generate transcript
editor-captions-retranscribe = Generate again
editor-captions-transcribing = Transcribing… { $percent }%
editor-captions-downloading-model = Downloading model… { $percent }%
editor-transcript-section = Text-Based Editing
editor-transcript-hint = Click a sentence to jump the playhead; ↑↓ reorder it, × cuts it from the timeline. Edits only change the timeline and are undoable; captions are not updated — transcribe again if needed.
editor-transcript-cut = Sentence cut from the timeline
editor-transcript-moved = Sentence moved
editor-transcript-not-moved = This sentence can’t move that way
editor-captions-cancel = Cancel
editor-captions-setup-needed = Set up a transcription provider first.
editor-captions-open-setup = Set Up Transcription
editor-captions-import-hint = SRT or VTT file
editor-captions-import-prompt = Import SRT / VTT
editor-captions-imported =
    { $count ->
        [one] Imported { $count } caption
       *[other] Imported { $count } captions
    }
editor-captions-import-failed = Caption import failed: { $error }
editor-captions-empty = Generate a transcript to add captions to your video.
editor-captions-export-empty = Nothing to export — generate or import captions first.
editor-captions-export-all-cut = Every caption lies in footage cut from the timeline, so there is nothing to export.
editor-captions-language = Language
editor-captions-audio-track = Audio track
editor-captions-track-mic = Microphone
editor-captions-track-sys = System
editor-captions-track-mix = Mix
editor-captions-track-missing = This recording doesn't have that track. Pick another, or export will have nothing to transcribe.
editor-captions-no-sound = This recording has no sound, so there is nothing to transcribe. Import an SRT or VTT file to add captions.
editor-captions-split = Split at playhead
editor-captions-split-done = Caption split
editor-captions-split-failed = Can't split here — move the playhead onto this caption first
editor-captions-exported = Captions exported
editor-captions-export-srt = Export SRT
editor-captions-export-vtt = Export VTT
editor-caption-start = Start
editor-caption-end = End
editor-caption-bg = Caption background
editor-caption-word-highlight = Highlight the current word
editor-caption-font = Font
editor-caption-bg-opacity = Background
editor-caption-bg-off = Off
editor-caption-bg-soft = Soft
editor-caption-bg-solid = Solid
editor-caption-style = Cue style
editor-caption-bold = Bold
editor-caption-size-auto = Global
editor-caption-text-color = Text color
editor-caption-highlight = Highlight
editor-caption-no-highlight = No highlight
editor-captions-no-speech = No speech found in this recording
editor-transcribe-done =
    { $count ->
        [one] Transcription complete — { $count } caption
       *[other] Transcription complete — { $count } captions
    }
editor-transcribe-failed = Transcription failed: { $error }
editor-transcribe-cancelled = Transcription cancelled
tx-generate-captions = Generate Captions
tx-import-srt = Import SRT
tx-section-speakers = Speakers
tx-identify = Identify
tx-identify-done =
    { $count ->
        [one] Identified { $count } speaker from pauses. Review in the transcript editor.
       *[other] Identified { $count } speakers from pauses. Review in the transcript editor.
    }
tx-identify-empty = Transcribe first, then identify speakers.
tx-section-cleanup = AI Cleanup
tx-remove-fillers = Remove Filler Words
tx-remove-fillers-hint = Finds conservative filler words (um, uh, 嗯…) and selects them so you can review before deleting.
tx-fillers-none = No filler words found
tx-fillers-selected =
    { $count ->
        [one] Selected { $count } filler word — review and delete
       *[other] Selected { $count } filler words — review and delete
    }
tx-section-text = Text-Based Editing
tx-load-transcript = Load Transcript
tx-open-editor = Open Transcript Editor
tx-open-editor-empty = Load a transcript first
tx-dead-air =
    { $count ->
        [one] Remove dead air ({ $count } section)
       *[other] Remove dead air ({ $count } sections)
    }
tx-dead-air-none = No dead air to remove
tx-dead-air-done =
    { $count ->
        [one] Removed { $count } dead-air section
       *[other] Removed { $count } dead-air sections
    }
tx-select-all = Select All
tx-clear = Clear
tx-delete-selected = Delete { $count } Selected
tx-delete-none = Delete Selected
tx-words-cut =
    { $count ->
        [one] Cut { $count } word from the timeline
       *[other] Cut { $count } words from the timeline
    }
tx-editor-empty = No words on the current timeline. Transcribe to get word timings.
tx-editor-hint = Click a word to select it. Delete cuts those ranges from the timeline (undoable). Captions are not updated.
editor-step-frames = Step one frame
editor-undo-redo = Undo / Redo
editor-fit-or-100 = Fit / 100%
editor-shortcuts-readonly = Change shortcuts in Settings
editor-segment-hash = Segment #{ $index }
editor-zoom-in = Zoom
editor-zoom-hold = Hold
editor-zoom-hold-max = Up to { $max } (next zoom / end of timeline)
editor-manual-lock = Manually locked
editor-auto-derived = Auto
editor-disabled = Off
editor-value-out-of-range = This field takes { $min } to { $max }: the nearest value was used
editor-select-bg-music = Choose Background Music
editor-import-media = Import media
editor-import-image = Import image
editor-open-project-prompt = Open Project
editor-not-a-project = This folder is not a Vantrel project
editor-take-being-recorded = This take is still being recorded. It opens in the editor once the recording is stopped and saved.
editor-rename-exists = That name is already taken
editor-rename-failed = Couldn't rename this project
editor-clipboard-empty = Clipboard is empty
editor-clipboard-not-image = Clipboard has no image to paste
editor-project-created = Project created
editor-ai-chat = AI Chat
editor-ai-welcome-title = What should we change?
editor-ai-confirm-title = Allow the assistant?
editor-ai-confirm-import = The assistant wants to copy { $path } into the project.
editor-ai-confirm-export = The assistant wants to export the project as { $format } into your recordings folder.
editor-ai-allow = Allow
editor-ai-commands = Commands:
editor-ai-unknown-command = There is no command “/{ $word }”. Commands:
editor-ai-quick-seek = Playhead at { $time }
editor-ai-quick-split =
    { $clips ->
        [one] Split at { $time }: 1 clip
       *[other] Split at { $time }: { $clips } clips
    }
editor-ai-quick-split-none = No clip to split at { $time }
editor-ai-quick-trim = Clip { $index } now runs { $start }–{ $end }
editor-ai-quick-broll-added = B-roll { $id } added
editor-ai-quick-broll-deleted = B-roll { $id } deleted
editor-ai-quick-zoom-removed = Zoom { $id } removed
editor-ai-quick-overlay-deleted = Overlay { $id } deleted
editor-ai-quick-not-found = Nothing has the id { $id }
editor-ai-quick-imported = Imported as asset { $id }
editor-ai-quick-project = { $name } · { $duration } · playhead at { $playhead }
editor-ai-quick-counts = Clips { $clips } · Zooms { $zooms } · Overlays { $overlays } · B-roll { $brolls } · Assets { $assets }
editor-ai-quick-zooms =
    { $count ->
        [0] No zooms
       *[other] Zooms:
    }
editor-ai-quick-overlays =
    { $count ->
        [0] No overlays
       *[other] Overlays:
    }
editor-ai-quick-brolls =
    { $count ->
        [0] No b-roll
       *[other] B-roll:
    }
editor-ai-quick-assets =
    { $count ->
        [0] No assets
       *[other] Assets:
    }
editor-ai-quick-broll-line = #{ $id } asset { $asset } · { $span }
editor-send = Send
editor-library = Library
editor-collapse-sidebar = Collapse Sidebar
editor-expand-sidebar = Expand Sidebar
editor-track-clip = Clip
editor-track-video = Video
editor-track-camera = Camera
editor-track-overlay = Overlay
editor-track-transition = Transition
editor-track-zoom = Zoom
editor-track-zooms = Zoom & Pan
editor-track-transform3d = Transform 3D
editor-track-mask = Mask
editor-track-annotate = Annotation
editor-track-broll = B-Roll
editor-camera-layout = Camera Layout
editor-camera-layout-hint = Default for the whole video. Split screen: camera on the left, right, top, or bottom — the recording fills the other half. Full screen: recording only, no camera. Click the camera track to override a range.
editor-camera-look = How the camera looks
editor-camera-layout-add = Add layout range
editor-camera-layout-added = Layout range added
editor-camera-layout-no-gap = No room here for a layout range
editor-camera-layout-delete = Remove this range
editor-camera-layout-deleted = Range removed — back to the default layout
editor-camera-layout-span = Range duration
editor-camera-layout-transition = Transition
editor-camera-layout-ease = Motion
editor-camera-layout-local-pos = Local camera position
editor-camera-layout-global = Default layout
editor-camera-layout-range = This range
editor-camera-stage-pip = Picture-in-picture
editor-camera-stage-split = Split screen
editor-camera-stage-full = Full camera
editor-camera-stage-screen = Full screen
editor-camera-split-side = Camera side
editor-camera-split-left = Left
editor-camera-split-right = Right
editor-camera-split-top = Top
editor-camera-split-bottom = Bottom
editor-xform3d = 3D Motion
editor-xform3d-hint = Click empty 3D track to add a move. The screen only tilts inside the range, eases back to flat outside it.
editor-xform3d-add = Add 3D range
editor-xform3d-added = 3D range added
editor-xform3d-no-gap = No room here for a 3D range
editor-xform3d-delete = Remove this range
editor-xform3d-deleted = 3D range removed
editor-xform3d-action = Motion
editor-xform3d-push-in = Dolly in
editor-xform3d-push-in-hint = The lens closes in. Type stays readable as it arrives.
editor-xform3d-sweep = Sweep
editor-xform3d-sweep-hint = Sweep from one side to the other; closest as it passes the front.
editor-xform3d-pan = Pan
editor-xform3d-pan-hint = Slide across the screen with a little parallax.
editor-xform3d-enter = Entrance
editor-xform3d-enter-hint = The screen comes in from behind one shoulder and settles where you can read it.
editor-xform3d-orbit = Orbit
editor-xform3d-orbit-hint = Walk halfway around the screen at one distance; the camera rises in the middle.
editor-xform3d-pull-out = Dolly out
editor-xform3d-pull-out-hint = Step back from a close-up until the whole window is in frame.
editor-xform3d-rise = Rise
editor-xform3d-rise-hint = The screen stands up from a recline into a desk-readable angle.
editor-xform3d-turn = Turn
editor-xform3d-turn-hint = A small in-place turn. Distance stays put.
editor-xform3d-hero = Hero
editor-xform3d-hero-hint = Land on a three-quarter product angle and hold it.
editor-xform3d-reset = Reset
editor-xform3d-reset-hint = Return to flat.
editor-xform3d-breathe = Breathe
editor-xform3d-continuity = Continue from previous pose
editor-xform3d-strength = Motion strength
editor-xform3d-strength-subtle = Tutorial
editor-xform3d-strength-medium = Balanced
editor-xform3d-strength-strong = Promo
editor-xform3d-span = Range duration
editor-xform3d-start = Start pose
editor-xform3d-end = End pose
editor-xform3d-yaw = Rotate
editor-xform3d-pitch = Tilt
editor-xform3d-persp = Perspective
editor-xform3d-pos-x = Position X
editor-xform3d-pos-y = Position Y
editor-xform3d-scale = Scale
editor-xform3d-ease = Motion curve
editor-xform3d-pad-aim = Aim
editor-xform3d-pad-slide = Slide
editor-xform3d-pad-aim-hint = Drag to point the camera. Scroll to push in or pull back.
editor-xform3d-pad-slide-hint = Drag to slide the screen. Scroll to push in or pull back.
editor-xform3d-presets = Saved moves
editor-xform3d-presets-hint = Keep a move you like, then drop it on the next recording.
editor-xform3d-presets-empty = No saved moves yet
editor-xform3d-preset-save = Keep this move
editor-xform3d-preset-import = Import
editor-xform3d-preset-export = Export
editor-xform3d-preset-export-one = Export
editor-xform3d-preset-remove = Remove
editor-xform3d-preset-saved = Saved “{ $name }”
editor-xform3d-preset-applied = Applied “{ $name }”
editor-xform3d-preset-imported = Imported “{ $name }”
editor-xform3d-preset-exported = Move exported
editor-xform3d-preset-missing = That move is gone
editor-xform3d-preset-need-range = Select a 3D range first
editor-camera-ease-linear = Linear
editor-camera-ease-smooth = Smooth
editor-camera-ease-out = Ease out
editor-camera-ease-spring = Spring
editor-track-captions = Captions
editor-track-marker = Markers
editor-track-music = Music
editor-music-empty = No background music
editor-playback-speed = Playback speed (preview only)
editor-preview-quality = Preview quality (does not affect export)
editor-quality-high = High
editor-quality-medium = Medium
editor-quality-low = Low
editor-music-track = Background Music
editor-music-replace = Replace…
editor-music-remove = Remove
editor-unsupported-drop = Unsupported file: { $name }
palette-title = Command Palette
palette-hint = Type a command…
palette-empty = No matching commands
palette-cmd-delete-sel = Delete Selected Segment
palette-cmd-scissors = Toggle Scissors
palette-cmd-scrubber = Toggle Scrub Preview
palette-cmd-select-tool = Select Tool
palette-cmd-canvas-50 = Canvas 50%
palette-cmd-canvas-150 = Canvas 150%
palette-cmd-canvas-200 = Canvas 200%
palette-cmd-goto-background = Show Background Panel
palette-cmd-goto-zoom = Show Auto Zoom Panel
palette-cmd-goto-xform3d = Show 3D Motion Panel
palette-cmd-goto-camera = Show Camera Panel
palette-cmd-goto-cursor = Show Cursor Panel
palette-cmd-goto-captions = Show Captions Panel
palette-cmd-goto-marker = Show Marker Panel
palette-cmd-goto-transition = Show Transition Panel
palette-cmd-goto-transcription = Show Transcription Panel
transition-add = Add Scene Transition
transition-title = Transition
transition-kind = Type
transition-kind-crossfade = Crossfade
transition-kind-fade-in = Fade In
transition-kind-fade-out = Fade Out
transition-kind-fade-black = Fade to Black
transition-kind-fade-white = Fade to White
transition-kind-fade-up = Fade Up
transition-kind-fade-down = Fade Down
transition-kind-fade-left = Fade Left
transition-kind-fade-right = Fade Right
transition-kind-fade-zoom = Fade Zoom
transition-kind-fade-blur = Fade Blur
transition-kind-slide-left = Slide Left
transition-kind-slide-right = Slide Right
transition-duration = Duration
transition-duration-ms = { $ms } ms
transition-duration-custom = Custom…
transition-duration-custom-title = Custom duration
transition-duration-custom-hint = Milliseconds. { $min }–{ $max }.
transition-delete = Delete Transition
transition-deleted = Transition deleted
transition-empty = On the Video track, point at a cut between two clips and click its +. Select a transition there to change its type and duration.
transition-hint = 300–500ms works best; keep one style per video
transition-too-short = Adjacent clips too short for a transition
editor-keystroke-overlay = Keystrokes
editor-keystroke-show = Show keys
editor-keystroke-show-mode = Which keys to show
editor-keystroke-show-shortcuts = Shortcuts
editor-keystroke-show-all = All keys
editor-keystroke-merge = Merge repeated keys
editor-keystroke-text = Keystroke text color
editor-keystroke-bg = Keystroke background
editor-keystroke-font = Font
editor-keystroke-hold = Hold duration
editor-keystroke-position = Position
editor-keystroke-generate = Generate from recording
editor-keystroke-regenerate = Regenerate from recording
editor-keystroke-apply-all = Apply this position to all
editor-keystroke-hud-hint = Turn this on to show keys as you play. Generate overlays when you want to edit each shortcut's text, timing, or corner.
editor-keystroke-list-hint = Each overlay is one shortcut. Change its text and timing, then place it in a corner. Style below applies to all of them.
editor-keystroke-start = Start
editor-keystroke-end = End
editor-keystroke-none = No shortcuts in this recording
editor-keystroke-no-keys = This recording logged no keys to make overlays from: keys are not logged on Wayland, nor with Capture Keystrokes off in Settings › Recording
editor-keystroke-generated =
    { $count ->
        [one] { $count } overlay from this recording
       *[other] { $count } overlays from this recording
    }
editor-keystroke-applied-all = Same corner on every overlay
editor-ripple-edit = Ripple edit (delete shifts clips)
editor-gap-clip = Gap
marker-title = Marker
marker-kind-a-roll = A-Roll
marker-kind-b-roll = B-Roll
marker-kind-overlay = Overlay
marker-kind-text = Text
marker-kind-zoom = Zoom
marker-kind-layout = Layout
marker-kind-cut = Cut
marker-kind-note = Note
marker-add = Add Marker
marker-list-empty = No markers
marker-list-count =
    { $count ->
        [one] { $count } marker
       *[other] { $count } markers
    }
marker-label = Label
marker-label-placeholder = Name this marker
marker-note-field = Note
marker-note-placeholder = Add a note
marker-type = Type
marker-edit-title = Edit Marker
marker-hint = Markers annotate the timeline and do not change the export. Right-click a marker on the timeline to edit or remove it. This panel is a list only.
marker-clip-too-short = Timeline too short for a marker
marker-deleted = Marker deleted
editor-edit-unreadable = This take’s edit (edit.json) can’t be read: { $error }. Going on keeps the file as edit.json.bad.
editor-edit-open-last-good = Open the Last Good Edit
editor-edit-start-over = Start from the Recording
editor-edit-set-aside-failed = Couldn’t set edit.json aside: { $error }
editor-session-unreadable = This take’s session (session.json) can’t be read: { $error }. Its screen movie is here and can open alone, with the clicks and keys but without a camera or sound the session named. The file is kept as session.json.bad.
editor-session-open-movie = Open the Movie Alone
editor-session-set-aside-failed = Couldn’t set session.json aside: { $error }
editor-screen-missing = The screen recording of this take is missing: it was moved or deleted.
editor-music-missing = The background music of this project is missing: { $name } was moved or deleted. Choose it again under Audio › Background music.
editor-screen-relink = Relink…
editor-screen-remove = Remove
editor-screen-relink-title = Choose the Screen Recording
editor-movies = Movies
editor-screen-relink-failed = Couldn’t link the movie into the take: { $error }
editor-screen-remove-failed = Couldn’t take the screen track out: { $error }
