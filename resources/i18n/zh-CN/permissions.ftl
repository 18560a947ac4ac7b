## permissions.ftl — Pivra UI (zh-CN): 权限窗口（perm-*）

perm-screen = 屏幕录制
perm-microphone = 麦克风
perm-camera = 摄像头
perm-input-monitoring = 键盘和鼠标
perm-intro = Vantrel 需要以下权限才能正常工作。请在录制前授予键盘和鼠标权限，否则点击“开始录制”时桌面会要求你允许输入监听。
perm-grant-hint = 选择“授予权限”后，请在桌面的隐私设置中允许“{ $app_name }”。允许屏幕录制后，可能需要重新打开应用。
perm-screen-audio-title = 屏幕录制与系统声音
perm-screen-audio-desc = 在演示中录下屏幕画面和产品声音
perm-screen-path = 桌面设置 → 隐私 → 屏幕录制
perm-mic-desc = 录制你的旁白
perm-mic-path = 桌面设置 → 隐私 → 麦克风
perm-camera-desc = 录制画中画摄像头画面
perm-camera-path = 桌面设置 → 隐私 → 摄像头
perm-input-desc = 记录点击和按键，用于自动缩放。没有此权限也能录制，但缩放不会参考这些操作。
perm-input-path = 桌面设置 → 隐私 → 输入监听
perm-get-started = 开始使用
perm-screen-required = 需要屏幕录制权限
perm-not-detected = 未检测到权限，请重试。
perm-check-app = 在列表中勾选“{ $app_name }”
perm-allowed = 已允许
perm-screen-check = 屏幕录制需要 Vantrel 能够录制的桌面会话：X11 会话，或带屏幕共享门户的 Wayland 会话。
perm-mic-check = 未找到声音设置应用。请确认麦克风已连接，并且声音服务（PulseAudio 或 PipeWire）将其列为输入设备。
perm-camera-check = 未找到摄像头设置应用。请确认摄像头已连接，并且你的用户有权打开它（属于“video”用户组）。
perm-input-check = 键盘和鼠标事件只能在 X11 会话中读取。请登录 X11 会话（或启用 XWayland 的会话）。
