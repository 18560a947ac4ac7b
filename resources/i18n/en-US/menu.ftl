## menu.ftl — Pivra UI (en-US): menus and the about window (menu-*, about-*)

menu-about = About Vantrel
menu-settings = Settings…
menu-quit = Quit
menu-show-record-bar = Show Record Bar
menu-home = Home
menu-check-updates = Check for Updates…
menu-file = File
menu-start-project = Start Project
menu-start-recording = Start Recording
menu-record-fullscreen = Record Full Screen
menu-record-window = Record Window
menu-record-area = Record Area
menu-record-mobile = Record iPhone or iPad
menu-new-project = New Project
menu-open-project = Open Project…
menu-open-recent = Open Recent
menu-close = Close
menu-save = Save
menu-reveal-finder = Show in File Manager
menu-rename = Rename…
menu-export-video = Export Video
menu-import-image = Import Image…
menu-paste-clipboard = Paste from Clipboard
about-version = Version {$version} ({$build})
about-website = Website
