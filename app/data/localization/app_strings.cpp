/*
 * Holds the app's texts in English and Chinese in one constant table and finds them by key. A
 * lookup first turns the language code into a column, then the key into a row number through a
 * hash built from the table, and last decodes that cell from UTF-8. The lookup itself has no
 * fallback language: an unknown code or key gives the key back, and shownLanguage is the separate
 * step that maps other codes to English. The table and the hash stay constant once built, so the
 * order of calls does not matter.
 */
#include "app/data/localization/app_strings.h"

#include "platform/kit/build_config.h"

#include <QHash>

#include <iterator>
#include <optional>

namespace vorlo {

namespace {

// One text in both languages. The rows are filled by position, so a change in the order of these
// fields would put texts in the wrong column without an error, as all three have the same type.
// The pointers refer to string literals, which live as long as the program, so nothing here is
// owned or freed. A row added to or taken from kRows also needs the count in the static_assert
// below the table changed, or the build stops.
struct Row {
    // Must be unique in the table. With two rows of the same key the index would keep the later
    // one, while keys() would list the key twice. It is read as Latin-1, both for the index and
    // for keys(), so plain ASCII names are what fits here, unlike the texts, which are UTF-8.
    const char *key;
    const char *en; // nullptr: the feedback address, a build setting, the same in both languages
    // Not read when en is null, since textOf decides by en alone. Placeholders have to match those
    // of the English text: "resuming_deferred_more" has %1 and %2 in both columns, and the lookup
    // returns them unfilled. Date patterns such as "M月d日 ddd" are kept here like any other text,
    // so each language sets its own order of day and month.
    const char *zh;
};

// clang-format off
constexpr Row kRows[] = {
    // Frame and navigation
    {"home", "Home", "首页"},
    {"analysis", "Analysis", "分析"},
    {"settings", "Settings", "设置"},
    {"vorlo", "VORLO", "沃络"},
    {"slogan", "ACTION BEATS ANXIETY", "行动战胜焦虑"},
    {"nav_back", "Back", "返回"},
    {"nav_close", "Close", "关闭"},
    {"home_slogan", "ACTION BEATS ANXIETY.", "行动战胜焦虑"},
    // Creation wizard
    {"tap_to_start", "Tap to start a mission", "点击开始新任务"},
    {"step_1", "STEP 1/2", "第 1 步 / 共 2 步"},
    {"step_2", "STEP 2/2", "第 2 步 / 共 2 步"},
    {"what_to_do", "What to do?", "你要做什么？"},
    {"task_input_hint", "... (Hold mic to speak)", "... (长按右侧麦克风录入)"},
    {"how_long", "How long?", "需要多久？"},
    {"when_to_start", "When to start?", "何时开始？"},
    {"repeat_daily", "Repeat Daily", "每天重复"},
    {"next", "Next", "下一步"},
    {"back", "Back", "上一步"},
    {"create_mission", "Create Mission", "创建任务"},
    {"cancel", "Cancel", "取消"},
    {"save", "Save", "保存"},
    {"language", "Language", "语言"},
    {"now", "Now", "现在开始"},
    {"laters", "Later", "稍后"},
    {"repeat", "Repeat", "重复"},
    {"mon_fri", "Mon-Fri", "周一至周五"},
    {"daily", "Daily", "每天"},
    {"no_repeat", "No Repeat", "不重复"},
    {"generating", "Generating mission...", "正在生成..."},
    {"generating_desc", "AI is crafting your plan", "AI 正在规划任务"},
    {"quote_1", "Small steps lead to big changes.", "不积跬步，无以至千里。"},
    {"quote_2", "Action is the foundational key to all success.", "行动是成功的基石。"},
    {"quote_3", "You are closer than you think.", "你比想象中更接近目标。"},
    // Weekday labels, 1 = Monday
    {"day_1", "Mon", "一"},
    {"day_2", "Tue", "二"},
    {"day_3", "Wed", "三"},
    {"day_4", "Thu", "四"},
    {"day_5", "Fri", "五"},
    {"day_6", "Sat", "六"},
    {"day_7", "Sun", "日"},
    // Settings, about and AI errors
    {"feedback", "Feedback", "意见反馈"},
    {"about", "About", "关于"},
    {"about_title", "About Vorlo", "关于 Vorlo"},
    {"about_content",
     "Vorlo is a minimalist task manager designed to help you overcome procrastination. \n\nWe believe that action beats anxiety. By breaking down tasks into atomic steps with AI, we make starting easier.",
     "Vorlo 是一款极简主义任务管理应用，旨在帮助您克服拖延症。\n\n我们相信行动战胜焦虑。通过 AI 将复杂的任务拆解为原子步骤，让开始变得更加简单。"},
    {"feedback_email", nullptr, nullptr},
    {"copy_email", "Copy Email", "复制邮箱"},
    {"email_copied", "Email copied to clipboard", "邮箱已复制到剪贴板"},
    {"dark_mode", "Dark Mode", "深色模式"},
    {"light_mode", "Light Mode", "浅色模式"},
    {"theme_system", "System", "跟随系统"},
    {"error_ai_timeout", "AI is taking too long. Please try again.", "AI 响应超时，请重试。"},
    {"error_ai_generic", "Something went wrong. Please check your connection.", "发生错误，请检查网络连接。"},
    {"retry", "Retry", "重试"},
    {"clear_data", "Clear Data", "清除数据"},
    {"theme", "Theme", "主题"},
    {"version", "Version", "版本"},
    // Analysis headings
    {"analysis_title", "ANALYSIS", "数据分析"},
    {"completed", "Completed", "已完成"},
    {"focus_minutes", "Focus Minutes", "专注时长 (分)"},
    {"weekly_activity", "Weekly Activity", "本周动态"},
    // Task-card swipe actions
    {"slide_do", "DO", "开始"},
    {"slide_edit", "Edit", "编辑"},
    {"slide_drop", "Drop", "删除"},
    // Run screen, abort and time-up dialogs
    {"complete_mission", "COMPLETE MISSION", "完成任务"},
    {"abort_mission", "Abort", "放弃任务"},
    {"abort_title", "Abort Mission?", "放弃任务？"},
    {"abort_content", "Do you want to delay it or cancel entirely?", "您想要稍后处理还是直接放弃？"},
    {"btn_quit", "Quit", "放弃"},
    {"times_up", "Time's Up!", "时间到！"},
    {"times_up_content", "Did you complete the mission?", "您完成任务了吗？"},
    {"btn_no", "No", "没完成"},
    {"btn_yes", "Yes, I did it!", "完成了！"},
    {"mission_accomplished", "MISSION\nACCOMPLISHED", "任务达成"},
    {"great_work", "Great work!", "干得漂亮！"},
    {"encourage_title", "Don't give up.", "别灰心"},
    {"encourage_content", "Every step counts. You can try again later.", "每一步都算数，您可以稍后再试。"},
    {"reschedule", "Reschedule", "推迟任务"},
    {"ok_cool", "It's okay", "好的"},
    {"edit_mission", "Edit Mission", "编辑任务"},
    {"abandoned", "Abandoned", "已放弃"},
    {"completed_tasks", "COMPLETED TASKS", "已完成任务"},
    {"abandoned_tasks", "ABANDONED TASKS", "已放弃任务"},
    // Task list and scheduling
    {"tasks_not_saved", "Your tasks could not be saved; they will be saved again with your next change",
     "任务未能保存，下次修改时会再次保存"},
    {"pending_tasks", "PENDING TASKS", "待完成"},
    {"steps", "steps", "步"},
    {"no_tasks_yet", "No Tasks Yet", "还没有任务"},
    {"no_tasks_today_hint", "No tasks for today. Tap the button below to start planning.", "今天还没有任务，点击下方按钮开始规划吧"},
    {"time_in_past", "Cannot schedule task in the past", "无法创建过去时间的任务"},
    {"task_starting", "Task is starting now!", "任务即将开始！"},
    {"task_expired", "Task expired", "事项已过期"},
    {"chip_expired", "EXPIRED", "已过期"},
    {"no_plans", "No Plans", "暂无计划"},
    {"no_plans_hint", "Tap the button to plan your recurring cycles", "点击下方按钮规划你的周期性任务"},
    {"task_due_after_work", "Task \"%1\" will start immediately after you finish current work.", "在您结束当前工作后，事项 \"%1\" 将会立即开始。"},
    {"resuming_deferred", "Resuming deferred task: %1", "开始延后的任务: %1"},
    {"resuming_deferred_more", "Resuming: %1 (%2 more in queue)", "开始延后的任务: %1 (还有 %2 个待执行)"},
    {"date_day_weekday", "ddd MMM d", "M月d日 ddd"},
    {"task_starting_now", "🚀 Task Starting Now!", "🚀 任务开始时间到！"},
    {"upcoming_task_body", "\"%1\" starts in 3 minutes", "任务 \"%1\" 将在3分钟后开始"},
    {"task_time_reached", "Task Time Reached", "任务时间已到"},
    {"task_time_reached_body", "You are busy. Switch to \"%1\"?", "您正在进行其他事项。是否切换到 \"%1\"?"},
    {"widget_pending", "Pending", "待办"},
    {"widget_tasks", "Tasks", "任务"},
    {"widget_up_next", "UP NEXT", "下一个"},
    {"widget_no_tasks", "No Tasks", "暂无任务"},
    {"widget_all_clear", "All Clear", "全部完成"},
    // Vibration setting
    {"vibration_intensity", "Vibration Intensity", "震动强度"},
    {"vibration_off", "Off", "关闭"},
    {"vibration_light", "Light", "轻微"},
    {"vibration_medium", "Medium", "中等"},
    {"vibration_strong", "Strong", "强烈"},
    // Completion feedback
    {"time_saved", "Time Saved", "节省时间"},
    {"time_extra", "Extra Time", "超出时间"},
    {"total_time", "Total Time", "总用时"},
    {"feedback_early", "Speedy Warrior!", "唯快不破！"},
    {"feedback_early_desc", "You finished ahead of schedule.", "你提前完成了任务，太棒了！"},
    {"feedback_late", "Persistence pays off!", "坚持就是胜利！"},
    {"feedback_late_desc", "Better late than never.", "虽然超时了，但你做到了。"},
    {"actual_time", "Actual Time", "实际用时"},
    {"planned_time", "Planned Time", "计划用时"},
    // Estimate and step editor
    {"ai_estimate", "AI Estimate", "AI 估时"},
    {"estimating", "Estimating...", "估算中..."},
    {"ai_ready", "AI plan ready - will skip generation on next step", "AI 规划就绪 - 下一步将跳过生成"},
    {"enter_title_first", "Please enter task title first", "请先输入任务标题"},
    {"estimated", "Estimated", "预估时间"},
    {"minutes", "min", "分钟"},
    {"edit_steps", "Edit Steps", "编辑步骤"},
    {"remaining", "Remaining", "剩余"},
    {"exceeded", "Exceeded", "超出"},
    {"add_step", "Add Step", "添加步骤"},
    {"step_title", "Step title...", "步骤名称..."},
    {"step", "Step", "步骤"},
    {"start_now", "Start Now", "立即开始"},
    {"confirm_steps", "Confirm Steps", "确认步骤"},
    // Clearing data and content refusal
    {"clear_data_title", "Clear All Data?", "清除所有数据？"},
    {"clear_data_confirm", "This will delete all your tasks and statistics. This action cannot be undone.", "这将删除您所有的任务和统计数据。此操作无法撤销。"},
    {"data_cleared", "All data has been cleared", "所有数据已清除"},
    {"ai_key_this_run_only", "AI Settings Updated. No keyring could be reached: the API key is kept only until the app quits.", "AI 设置已更新。无法使用系统密钥环：API 密钥只保留到应用退出。"},
    {"confirm_clear", "Clear All", "确认清除"},
    {"security_error", "Sorry, your content contains sensitive keywords, please edit and try again.", "抱歉，您所输入的内容含有违规信息，请重新编辑后再发送"},
    // AI persona
    {"ai_persona", "AI Persona", "AI 风格"},
    {"persona_rushed", "Rushed", "匆忙型"},
    {"persona_rushed_desc", "Shorter time estimates, faster completion", "估时更短，更快完成任务"},
    {"persona_balanced", "Balanced", "平衡型"},
    {"persona_balanced_desc", "Standard time estimates", "标准时间估算"},
    {"persona_relaxed", "Relaxed", "从容型"},
    {"persona_relaxed_desc", "More buffer time, detailed steps", "更多缓冲时间，步骤更详细"},
    // Statistics
    {"weekly_completion_rate", "Weekly Completion Rate", "本周完成率"},
    {"total_focus_time", "Total Focus Time", "总专注时长"},
    // Completion record (journal)
    {"journal_add_record", "Add Record", "添加记录"},
    {"journal_location_toggle", "Record Location", "记录位置"},
    {"journal_location_on", "ON", "已开启"},
    {"journal_location_off", "OFF", "未开启"},
    {"journal_save", "Save Record", "保存记录"},
    {"journal_skip", "Skip", "跳过"},
    {"journal_capture", "Capture the moment", "记录此刻"},
    {"journal_photo", "Photo", "照片"},
    {"journal_video", "Video", "视频"},
    {"journal_gallery", "Gallery", "相册"},
    {"journal_media", "Media", "媒体"},
    {"journal_remove", "Remove", "移除"},
    {"journal_note_hint", "Write something...", "写点什么..."},
    {"journal_note", "Note", "文字"},
    {"journal_capture_button", "Capture", "拍摄"},
    {"journal_location_found", "On", "已定位"},
    {"journal_location", "Location", "位置"},
    {"journal_media_not_saved", "Could not save the media file. Try again or remove it.", "媒体文件保存失败，请重试或移除后保存"},
    {"journal_planned", "Planned", "计划"},
    {"journal_actual", "Actual", "实际"},
    // Analysis, streak and daily summary
    {"completion_rate", "Completion Rate", "完成率"},
    {"streak", "Streak", "连续完成"},
    {"days", "days", "天"},
    {"tasks", "tasks", "个任务"},
    {"no_activity", "No activity recorded", "暂无活动记录"},
    {"calendar_has_records", "Has records", "有记录"},
    {"daily_summary", "Daily Summary", "每日总结"},
    {"focus_time", "Focus", "专注"},
    {"focus_breakdown", "Focus Breakdown", "专注分布"},
    {"generating_summary", "Generating AI summary...", "正在生成AI总结..."},
    {"no_tasks_to_summarize", "No tasks to summarize for this day", "当天没有可总结的任务"},
    {"ai_insight", "AI Insight", "AI 洞察"},
    {"daily_summary_too_early", "Daily summary will be generated tomorrow at 8:00 AM.", "每日总结将于次日早 8 点生成。"},
    {"nav_clear", "Clear", "清除"},
    {"calendar_previous", "Previous", "上一页"},
    {"calendar_next", "Next", "下一页"},
    {"no_activity_desc", "No focus activity recorded for this day", "这天没有任何专注记录"},
    {"search_tasks", "Search Tasks", "搜索任务"},
    {"search_tasks_desc", "Enter keywords to search past tasks", "输入关键词搜索过往的任务"},
    {"no_results", "No Results", "没有结果"},
    {"no_results_desc", "Try different keywords", "换个搜索词试试吧"},
    {"result_count_one", "%1 result found", "找到 %1 个结果"},
    {"result_count", "%1 results found", "找到 %1 个结果"},
    {"summary_planned", "planned", "计划"},
    {"summary_others", "Others", "其他"},
    {"summary_tasks", "Tasks", "事项清单"},
    {"date_long_weekday", "dddd, MMM d, yyyy", "yyyy年MM月dd日 dddd"},
    // Camera and picker
    {"camera_hint", "Tap to capture • Hold to record", "点按拍照 • 长按录像"},
    {"pick_photo", "Choose Photo", "选择照片"},
    {"pick_video", "Choose Video", "选择视频"},
    {"camera_title", "Camera", "相机"},
    {"camera_viewfinder", "Viewfinder", "取景"},
    {"camera_torch", "Torch", "手电筒"},
    {"camera_shutter", "Shutter", "快门"},
    {"camera_record_video", "Record video", "录像"},
    {"camera_switch_camera", "Switch camera", "切换摄像头"},
    {"camera_play", "Play", "播放"},
    {"camera_retake", "Retake", "重拍"},
    {"camera_confirm", "Confirm", "确认"},
    // Daily-summary notification
    {"daily_summary_notification_title", "📊 Yesterday's Summary Ready", "📊 昨日总结已就绪"},
    {"daily_summary_notification_body", "Check out your performance and get AI insights!", "查看你的表现，获取AI洞见！"},
    {"daily_summary_channel", "Daily Summary Reminder", "每日总结提醒"},
    {"daily_summary_channel_desc", "Reminds you to check yesterday's summary", "提醒您查看昨日总结"},
    // Ambient sounds
    {"sound_bgm", "Background Sound", "背景音"},
    {"sound_none", "Silent", "静音"},
    {"sound_rain", "Rain", "雨声"},
    {"sound_fire", "Bonfire", "篝火"},
    {"sound_forest", "Forest", "森林"},
    {"sound_stream", "Stream", "溪流"},
    {"sound_volume", "Volume", "音量"},
    {"sound_missing_title", "Sound File Missing", "音频文件缺失"},
    {"sound_missing_desc", "To use this feature, please add: ", "如需使用此背景音，请添加文件: "},
    // Decision coin
    {"make_decision", "Make a Decision", "做个决定"},
    {"make_decision_subtitle", "Flip a coin when in doubt", "抛硬币，听天由命"},
    {"flip_coin", "Flip Coin", "抛硬币"},
    {"flip_again", "Flip Again", "再抛一次"},
    {"final_advice", "Final Advice", "最终建议"},
    {"decision_made", "I've made up my mind", "我已经决定了"},
    {"accept_fate", "Accept Fate & Record", "接受天意，记录结果"},
    {"decision_hint", "Should I ...?", "该不该...?"},
    {"decision_recorded", "Decision recorded!", "决定已记录！"},
    {"fate_advice", "When you are hesitant, the answer is usually to take the bold step. Trust your gut.", "犹豫不决时，不妨大胆尝试。相信直觉。"},
    {"yes", "YES", "做"},
    {"no", "NO", "不做"},
    // Start menu and quick focus
    {"create_task", "Create Task", "创建任务"},
    {"create_task_subtitle", "Let AI break it into steps", "让 AI 拆解成小步骤"},
    {"quick_focus", "Quick Focus", "快速专注"},
    {"quick_focus_subtitle", "Just a timer", "单纯的计时器"},
    {"focus_timer", "Focus Timer", "专注计时"},
    {"break_timer", "Break", "休息"},
    {"timer_completed", "Time's up! Take a break.", "专注结束，休息一下吧"},
    {"record_activity", "Finish Focus", "结束专注"},
    {"accumulated_time", "Accumulated Time", "累计时长"},
    {"break_interval", "Break After (min)", "专注时长（分）"},
    {"break_duration", "Break Duration (min)", "休息时长（分）"},
    {"start_break", "Start Break", "开始休息"},
    {"focus_setting", "Focus Settings", "专注设置"},
    {"focus_paused", "Paused", "已暂停"},
    {"start_timer", "Start timer", "开始计时"},
    {"pause_timer", "Pause timer", "暂停计时"},
    {"finish_focus_question", "Finish this session?", "结束本次专注?"},
    {"resume", "Resume", "继续"},
    {"finish", "Finish", "结束"},
    {"btn_start", "START", "开始专注"},
    // Upcoming-task dialog
    {"upcoming_task", "Upcoming Task", "即将开始的任务"},
    {"upcoming_task_desc", "starts in 3 minutes", "将在3分钟后开始"},
    {"action_delay", "Delay", "顺延"},
    {"action_start_now", "Start Now", "现在开始"},
    // Quick focus title and coin faces
    {"quick_focus_title", "Quick Focus", "快速专注"},
    {"coin_heads", "Heads (Flower)", "花面"},
    {"coin_tails", "Tails (Badge)", "徽面"},
    // Routines (templates)
    {"routines", "Routines", "流程库"},
    {"save_as_routine", "Save as Template", "存为模板"},
    {"save_routine_success", "Template saved!", "模板已保存！"},
    {"routine_name", "Template Name", "模板名称"},
    {"start_routine", "Start Template", "启用模板"},
    {"delete_routine_confirm", "Delete this template?", "删除此模板？"},
    {"saved", "Saved", "已保存"},
    // Search, profile tab and landscape focus
    {"search", "Search", "搜索"},
    {"search_hint", "Search tasks...", "搜索任务..."},
    {"me_title", "Me", "我的"},
    {"preferences", "Preferences", "偏好设置"},
    {"auto_focus_landscape", "Auto Landscape Focus", "横屏自动进入专注"},
    {"auto_focus_landscape_desc", "When enabled, rotating your phone to landscape will enter Focus mode. iPad is not affected.", "开启后，将手机横过来即进入专注模式。iPad 不受此项影响。"},
    // Account errors
    {"error_generic", "Something went wrong. Please try again later.", "出现了一些问题，请稍后再试"},
    {"error_network", "Connection failed. Please check your network.", "网络连接失败，请检查您的网络"},
    {"error_timeout", "Connection timed out. Please try again later.", "服务器连接超时，请检查网络或稍后再试"},
    {"error_invalid_email_password", "Invalid email or password.", "邮箱或密码错误"},
    {"error_email_in_use", "Email is already in use.", "该邮箱已被注册"},
    {"error_user_not_found", "User account not found.", "用户不存在"},
    {"error_weak_password", "Password is too weak.", "密码强度过低"},
    {"error_invalid_email", "Please enter a valid email address.", "请输入有效的邮箱地址"},
    {"error_not_verified", "Email not verified. Please check your inbox.", "邮箱尚未验证，请查收邮件"},
    {"terms_1_heading", "1. Service Description", "1. 服务说明"},
    {"terms_1_body", "Vorlo (\"The App\") is a productivity tool for task management and focus tracking. It helps you beat procrastination through gamification.", "Vorlo（“本应用”）是一款任务管理与专注记录工具，通过游戏化的方式帮助您战胜拖延。"},
    {"terms_2_heading", "2. Account Security", "2. 账号与安全"},
    {"terms_2_body", "You register an account with your e-mail address. You are responsible for keeping your credentials safe.", "您可以使用邮箱注册账号，并应妥善保管您的登录凭证。如发现账号有任何异常，请及时告知我们；请使用足够强度的密码。"},
    {"terms_3_heading", "3. Privacy & Data Collection", "3. 隐私与数据收集"},
    {"terms_3_body", "Local first: your tasks and detailed records are stored on your device and are not collected by us. To plan tasks and write summaries, task titles, steps and notes are sent to the AI service you have set up; in the voice companion, your speech is sent to the voice service. The account server keeps only your e-mail address (to identify your account) and your gamification progress (level, XP and achievements). We observe data protection law and never sell your personal data.", "本地优先：您的任务与详细记录保存在您的设备上，我们不会收集。为了制定计划和生成总结，任务标题、步骤与备注会发送到您所设置的 AI 服务；语音陪伴中的语音会发送到语音服务。账号服务器只保存您的邮箱地址（用于识别账号）以及游戏化进度（等级、经验值与成就）。我们遵守《中华人民共和国个人信息保护法》等数据保护法律，绝不出售您的个人数据。"},
    {"terms_4_heading", "4. User Content", "4. 用户内容规范"},
    {"terms_4_body", "You may not upload or store any illegal content.", "您不得上传或存储任何违法内容，包括但不限于危害国家安全、色情、暴力、赌博、诈骗或侵犯他人权利的内容。违反规定的账号可能被封禁，必要时我们将配合有关部门依法处理。"},
    {"terms_5_heading", "5. Service Termination", "5. 服务变更与终止"},
    {"terms_5_body", "We may change or end the service at any time.", "我们可能随时修改或终止本服务，且可能不另行通知；如需停机维护，我们会尽可能提前告知。"},
    {"account_please_enter_email", "Please enter email", "请输入邮箱"},
    {"account_please_enter_a_valid_email", "Please enter a valid email", "请输入有效的邮箱"},
    {"account_please_enter_password", "Please enter password", "请输入密码"},
    {"account_password_must_be_at_least", "Password must be at least 6 characters", "密码至少6位"},
    {"account_email", "Email", "邮箱"},
    {"account_password", "Password", "密码"},
    {"account_show_password", "Show password", "显示密码"},
    {"account_hide_password", "Hide password", "隐藏密码"},
    {"account_sign_up", "Sign Up", "注册"},
    {"account_sign_in", "Sign In", "登录"},
    {"account_already_have_an_account_sign", "Already have an account? Sign In", "已有账号？去登录"},
    {"account_don_t_have_an_account", "Don't have an account? Sign Up", "没有账号？去注册"},
    {"account_forgot_password", "Forgot Password?", "忘记密码？"},
    {"account_or", "OR", "或者"},
    {"account_skip_use_anonymously", "Skip & Use Anonymously", "跳过登录，匿名使用"},
    {"account_by_signing_in_you_agree", "By signing in, you agree to our Terms of Service & Privacy Policy", "登录即表示您同意我们的服务条款与隐私政策"},
    {"account_reset_password", "Reset Password", "重置密码"},
    {"account_enter_your_email_and_we", "Enter your email and we will send a reset link", "输入您的邮箱，我们将发送密码重置链接"},
    {"account_email_address", "Email address", "邮箱地址"},
    {"account_failed_to_send_please_check", "Failed to send, please check email", "发送失败，请检查邮箱地址"},
    {"account_password_reset_email_sent", "Password reset email sent", "密码重置邮件已发送，请查收"},
    {"account_terms_of_service_privacy_policy", "Terms of Service & Privacy Policy", "服务条款与隐私政策"},
    {"account_i_understand_agree", "I Understand & Agree", "我已阅读并同意"},
    {"verify_resend_in", "Resend in %1 s", "重新发送 (%1秒)"},
    {"verify_verify_your_email", "Verify Your Email", "验证您的邮箱"},
    {"verify_we_have_sent_a_verification", "We have sent a verification email to:", "我们已向您的邮箱发送了一封验证邮件："},
    {"verify_please_click_the_link_in", "Please click the link in the email to verify. You will be redirected automatically.", "请点击邮件中的链接完成验证，验证后会自动进入应用。"},
    {"verify_waiting_for_verification", "Waiting for verification...", "等待验证..."},
    {"verify_resend_verification_email", "Resend Verification Email", "重新发送验证邮件"},
    {"verify_use_a_different_account", "Use a different account", "使用其他账号"},
    {"verify_verification_email_resent", "Verification email resent", "验证邮件已重新发送"},
    {"verify_failed_to_send_please_try", "Failed to send, please try again", "发送失败，请稍后重试"},
    {"account_verification_email_sent_please_check", "Verification email sent. Please check your inbox.", "验证邮件已发送，请查收邮箱并点击链接验证"},
    // Settings groups, profile and AI settings
    {"ai_config", "AI Configuration", "AI 配置"},
    {"intelligence", "INTELLIGENCE", "智能"},
    {"account_group", "ACCOUNT", "账户"},
    {"app_group", "APP", "应用"},
    {"beta_features", "Beta Features", "实验功能"},
    {"morning_report", "Morning Report", "每日早报"},
    {"developer_group", "DEVELOPER", "开发者"},
    {"edit_profile", "Edit Profile", "编辑资料"},
    {"sign_out", "Sign Out", "退出登录"},
    {"confirm_sign_out_title", "Sign Out?", "退出登录？"},
    {"confirm_sign_out_content", "Are you sure you want to sign out?", "您确定要退出当前账号吗？"},
    {"debug_logs", "Debug Logs", "调试日志"},
    {"save_profile", "SAVE PROFILE", "保存资料"},
    {"display_name", "Display Name", "昵称"},
    {"xp_progress", "XP PROGRESS", "经验进度"},
    {"achievements_title", "Achievements", "成就"},
    {"traveler", "Traveler", "旅行者"},
    {"ai_settings_updated", "AI Settings Updated", "AI 配置已更新"},
    {"save_changes", "Save Changes", "保存更改"},
    {"api_key", "API Key", "API 密钥"},
    {"base_url", "Base URL", "接口地址"},
    {"model", "Model", "模型"},
    // Achievements
    {"ach_first_step_title", "Start", "初出茅庐"},
    {"ach_first_step_desc", "Complete your first task.", "完成你的第一个任务"},
    {"ach_task_doer_1_title", "Doer I", "行动派 I"},
    {"ach_task_doer_1_desc", "Complete 5 tasks.", "累计完成 5 个任务"},
    {"ach_task_doer_2_title", "Doer II", "行动派 II"},
    {"ach_task_doer_2_desc", "Complete 25 tasks.", "累计完成 25 个任务"},
    {"ach_task_doer_3_title", "Doer III", "行动派 III"},
    {"ach_task_doer_3_desc", "Complete 50 tasks.", "累计完成 50 个任务"},
    {"ach_task_century_title", "Century", "百年俱乐部"},
    {"ach_task_century_desc", "Complete 100 tasks.", "累计完成 100 个任务"},
    {"ach_task_machine_title", "Machine", "任务机器"},
    {"ach_task_machine_desc", "Complete 500 tasks.", "累计完成 500 个任务"},
    {"ach_task_legend_title", "Legend", "传说"},
    {"ach_task_legend_desc", "Complete 1000 tasks.", "累计完成 1000 个任务"},
    {"ach_focus_spark_title", "Spark", "专注火花"},
    {"ach_focus_spark_desc", "Focus for 30 minutes.", "累计专注 30 分钟"},
    {"ach_focus_flow_1_title", "Flow", "心流探索者"},
    {"ach_focus_flow_1_desc", "Focus for 2 hours.", "累计专注 2 小时"},
    {"ach_focus_deep_title", "Deep Work", "深度工作者"},
    {"ach_focus_deep_desc", "Focus for 10 hours.", "累计专注 10 小时"},
    {"ach_focus_day_title", "Day", "一日之功"},
    {"ach_focus_day_desc", "Focus for 24 hours.", "累计专注 24 小时"},
    {"ach_focus_dedicated_title", "Dedication", "持之以恒"},
    {"ach_focus_dedicated_desc", "Focus for 50 hours.", "累计专注 50 小时"},
    {"ach_focus_master_title", "Master", "时间大师"},
    {"ach_focus_master_desc", "Focus for 100 hours.", "累计专注 100 小时"},
    {"ach_focus_grandmaster_title", "Grandmaster", "宗师"},
    {"ach_focus_grandmaster_desc", "Focus for 500 hours.", "累计专注 500 小时"},
    {"ach_early_bird_title", "Morning Star", "晨星"},
    {"ach_early_bird_desc", "Complete a task before 8:00 AM.", "早上 8 点前完成任务"},
    {"ach_lunch_break_title", "Recharge", "午间充能"},
    {"ach_lunch_break_desc", "Complete a task 11:00 AM - 2:00 PM.", "午休时间完成任务 (11:00-14:00)"},
    {"ach_night_owl_title", "Night Watch", "守夜人"},
    {"ach_night_owl_desc", "Complete a task after 10:00 PM.", "晚上 10 点后完成任务"},
    {"ach_weekend_warrior_title", "Weekend Warrior", "周末战士"},
    {"ach_weekend_warrior_desc", "Complete a task on Sat or Sun.", "周六或周日完成任务"},
    {"achievement_unlocked", "Achievement Unlocked!", "解锁新成就！"},
    {"achievement_details", "Achievement Details", "成就详情"},
    {"unlocked_at", "Unlocked at", "解锁于"},
    {"task_complete", "Task Complete!", "任务完成！"},
    {"date_month_day_year", "MMM d, yyyy", "yyyy年M月d日"},
    // Task list modes
    {"today", "Today", "执行"},
    {"planning", "Planning", "规划"},
    // Venting and voice companion
    {"venting", "Venting", "大声倾诉"},
    {"tree_hole_title", "TREE HOLE", "秘密树洞"},
    {"hold_to_speak", "Hold to speak...", "长按麦克风倾诉..."},
    {"microphone_needed_to_speak", "Microphone permission is needed to speak. Type instead.", "需要麦克风权限才能语音倾诉，请改用打字"},
    {"write_thoughts", "What's on your mind?", "写下你的烦心事..."},
    {"venting_recorded", "Your thoughts are now safe in the tree hole.", "你的心事已寄存在树洞中"},
    {"tap_to_write", "Tap to write", "切换文本输入"},
    {"release_to_send", "Release to send", "松开倾诉"},
    {"thinking", "Thinking", "正在思考"},
    {"rerecord", "Re-record", "重新录入"},
    {"i_know_what_to_do", "I know what to do", "我知道怎么做了"},
    {"listening", "Listening...", "正在聆听..."},
    {"tap_mic_to_start_chat", "Tap mic to start chat", "点击麦克风开始对话"},
    {"connecting", "Connecting...", "正在连接..."},
    {"release_to_cancel", "Release to cancel", "松开取消"},
    {"swipe_up_to_cancel", "Swipe up to cancel", "上滑取消"},
    {"release_to_input", "Release to type", "松开输入"},
    {"swipe_down_to_type", "Swipe down to type", "下滑打字"},
    {"input_text_to_send", "Type to send", "输入文字发送"},
    {"input_text_hint", "Type something...", "输入文字..."},
    {"input_text_send", "Send", "发送"},
    {"identifying", "Listening...", "正在识别..."},
    {"connection_failed", "Connection failed, retry", "连接失败，请重试"},
    {"no_voice_detected", "No voice detected, retry", "未能识别到语音，请重试"},
    {"analyzing_insight", "Finding insight...", "正在感悟..."},
    {"processing_failed", "Processing failed", "处理失败"},
    {"send_failed", "Send failed", "发送失败"},
    {"companion", "Companion", "陪伴"},
    {"hang_up", "Hang up", "挂断"},
    {"from_ai", "From Pipo", "来自 皮波"},
    {"encouragement_footer", "Carry this strength forward...", "带着这份力量继续前行..."},
    {"encouragement_exit_hint", "Tap anywhere to exit", "点击任意位置退出"},
};
// clang-format on

static_assert(std::size(kRows) == 422, "the table holds 422 keys");

// The text columns of Row. textOf treats whatever is not En as Zh, so a third language needs a new
// branch there as well as a new field in Row and a new code in columnOf; a new value here alone
// would silently show Chinese.
enum class Column { En, Zh };

// Decides which language codes the table knows, for both get() and keys(). The comparison is exact
// and case-sensitive: "zh" gives Zh, but "ZH", "zh_CN" and an empty code give no column. A caller
// with a full locale name therefore has to cut it down to the bare code first.
std::optional<Column> columnOf(const QString &languageCode)
{
    if (languageCode == QLatin1String("en"))
        return Column::En;
    if (languageCode == QLatin1String("zh"))
        return Column::Zh;
    // No column rather than English: the callers can then tell an unknown language from a known
    // one, get() by returning the key and keys() by returning an empty list. Falling back here
    // would make both answer for languages the table does not have.
    return std::nullopt;
}

// Key to row index, built once on first use.
const QHash<QString, int> &index()
{
    // A function-local static is initialised by the first call that reaches it, and the language
    // guarantees that this happens once even when several threads arrive together. The hash is
    // const from then on, so later lookups only read it. Building it on demand also avoids
    // depending on the order in which global objects of other source files are set up.
    static const QHash<QString, int> byKey = [] {
        QHash<QString, int> h;
        // Makes room for all 422 entries at once, so the table does not have to grow and rehash
        // while the loop below fills it.
        h.reserve(int(std::size(kRows)));
        // The value stored is the position in kRows, so "home" maps to 0, "analysis" to 1 and
        // "tap_to_start" to 8. Positions are worked out afresh in each run, which means rows can
        // be moved or inserted freely as long as nobody stores these numbers elsewhere. The casts
        // keep the comparison between signed values, because std::size gives an unsigned one.
        // Inserting a key that is already there replaces its number, so the later row would win.
        for (int i = 0; i < int(std::size(kRows)); ++i)
            h.insert(QString::fromLatin1(kRows[i].key), i);
        return h;
    }();
    // The reference points to the static above, so it stays valid after the return and no copy of
    // the hash is made. As it is const, callers cannot add keys by accident, which the non-const
    // operator[] of a QHash would do for a missing one.
    return byKey;
}

// Turns one cell of the table into a QString. It expects a column that has already been checked,
// so the question of an unknown language is settled before this point. The text comes back exactly
// as stored, with line breaks and placeholders such as %1 still in it; filling those in is left to
// whoever asked for the text.
QString textOf(const Row &row, Column column)
{
    // Has to come before the decoding below: fromUtf8 of a null pointer gives an empty string, so
    // such a row would show nothing at all. "feedback_email" is the row that takes this path, and
    // its column is ignored, so "en" and "zh" give the same address. A row with a null zh but a
    // real en would not be caught here and would come out empty in Chinese.
    if (!row.en)
        return VORLO_SETTING(FEEDBACK_ADDRESS);
    // The literals are UTF-8, and decoding them as Latin-1, as is done for the keys, would break
    // every character outside ASCII: "首页" is six bytes that must become two characters, not six.
    // The English column needs this too, since some of its texts hold emoji or a bullet sign.
    return QString::fromUtf8(column == Column::En ? row.en : row.zh);
}

} // namespace

// Looks up one text in two steps, language first and key second, and answers a failure of either
// with the key itself. get("home", "zh") finds column Zh and row 0 and returns "首页"; get("home",
// "fr") stops at the language and returns "home". The result alone does not tell a caller whether
// the lookup worked: get("steps", "en") returns "steps" because that is the real English text.
QString AppStrings::get(const QString &key, const QString &languageCode)
{
    const auto column = columnOf(languageCode);
    // An unknown language is not replaced by English here. A caller who wants English for such a
    // code passes it through shownLanguage first, which turns "fr" into "en" and so gets past this
    // check. This holds for the feedback address as well: although it is the same in both
    // languages, an unknown code gives "feedback_email" and not the address.
    if (!column)
        return key;
    // One search serves both the test for a missing key and the reading of the row number, so the
    // hash is not searched twice. Keys are compared exactly, with case, so "Home" does not find
    // "home".
    const auto it = index().constFind(key);
    // The iterator must not be dereferenced at the end position, so this check has to stay ahead
    // of the return below. Handing back the key keeps a mistyped name visible on the screen, where
    // an empty string would leave a blank label that is harder to trace.
    if (it == index().cend())
        return key;
    // Both dereferences rely on the two checks above: *it is a row number found in the index, and
    // *column is a language that columnOf knows. The number needs no range check, because the
    // index is built from this same table and holds only positions from 0 to 421.
    return textOf(kRows[*it], *column);
}

// Gives the code of the language that texts are really shown in, which is one of "en" and "zh" for
// any input. That makes the result a valid argument for get() and keys(), which both refuse other
// codes. Examples: "zh" stays "zh", while "fr", "zh_CN" and an empty code become "en".
QString AppStrings::shownLanguage(const QString &languageCode)
{
    // Uses the same exact comparison as columnOf, and the two have to stay in step. If a language
    // were added to the table and to columnOf but not here, get() would know it, yet callers going
    // through this function would still be sent to English.
    return languageCode == QLatin1String("zh") ? languageCode : QStringLiteral("en");
}

// Lists the keys that get() can answer for a language, in the order of the table. It walks kRows
// and not the index, because a QHash has no fixed order and the list could then differ from one
// run to the next. The list is built anew on each call, so the caller may change its copy freely.
QStringList AppStrings::keys(const QString &languageCode)
{
    QStringList out;
    // The language only decides between everything and nothing. Each row serves both languages, so
    // "en" and "zh" give the same 422 keys, while an unknown code such as "fr" gives an empty
    // list, in line with get(), which has no text for it either.
    if (!columnOf(languageCode))
        return out;
    out.reserve(int(std::size(kRows)));
    // Rows without a text of their own are listed too, so "feedback_email" is among the keys
    // although both of its columns are null. Code that goes through this list should fetch the
    // texts with get(), which knows how to handle such a row.
    for (const Row &row : kRows)
        out.append(QString::fromLatin1(row.key));
    return out;
}

// Wraps the lookup in a callable object, for code that should take its texts through a function
// handed to it and not name this class. A test or another text source can then supply a function
// of the same form.
AppStrings::Translator AppStrings::translator()
{
    // Captures nothing, so the callable can be copied, stored and called later without depending
    // on the life of any object. It adds no rule of its own: unknown languages and keys come back
    // as the key, exactly as from get(), and a caller that wants the English fallback still has to
    // apply shownLanguage to the code.
    return [](const QString &key, const QString &languageCode) { return get(key, languageCode); };
}

} // namespace vorlo
