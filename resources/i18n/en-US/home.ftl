## home.ftl — Pivra UI (en-US): home, recents and relative times (home-*, time-*)

home-start-record = Start Recording
home-start-record-hint = Record your screen, a window or an area
home-open-project = Open Project
home-open-project-hint = Continue editing a saved project
home-from-video = Edit a Video
home-from-video-hint = Start a project from an existing video file
home-pick-video = Choose Video…
home-video-invalid = This file is not a video Vantrel can open
home-recents-title = Recent projects
home-recents-all = See all →
home-welcome = Welcome to Vantrel
home-bar-style = Record bar: { $style }
home-source-modes = Display, window or area
home-last-take-hint = Your last recording
home-empty = No recordings yet
home-permissions-pending =
    { $count ->
        [one] { $count } permission needs access: { $list }
       *[other] { $count } permissions need access: { $list }
    }
home-recents-hint = Open one to keep going. Rename it so you can find it later.
home-recents-empty = Nothing here yet. Record, open a project, or bring in a video.
home-recents-search = Find a project
home-recents-search-empty = No project matches that name.
home-rename = Rename
home-rename-save = Save Name
home-rename-placeholder = Project name
home-confirm-delete = Delete Recording
time-just-now = Just now
time-minutes-ago =
    { $count ->
        [one] { $count } minute ago
       *[other] { $count } minutes ago
    }
time-hours-ago =
    { $count ->
        [one] { $count } hour ago
       *[other] { $count } hours ago
    }
time-yesterday = Yesterday
time-days-ago =
    { $count ->
        [one] { $count } day ago
       *[other] { $count } days ago
    }
