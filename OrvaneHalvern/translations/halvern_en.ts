<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
    <context>
        <name>Localizable</name>
        <message>
            <source>打开压缩包即可浏览、解压和编辑。</source>
            <translation>Open an archive to browse, extract and edit it.</translation>
        </message>
        <message>
            <source>零 KB</source>
            <translation>Zero KB</translation>
        </message>
        <message>
            <source>1 字节</source>
            <translation>1 byte</translation>
        </message>
        <message>
            <source>%@ 字节</source>
            <translation>%@ bytes</translation>
        </message>
        <message>
            <source>好</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>选择要打开的压缩包</source>
            <translation>Choose archives to open</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>最小化</source>
            <translation>Minimize</translation>
        </message>
        <message>
            <source>缩放</source>
            <translation>Zoom</translation>
        </message>
        <message>
            <source>继续</source>
            <translation>Continue</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>密码</source>
            <translation>Password</translation>
        </message>
        <message>
            <source>保存到密码本</source>
            <translation>Save to Password Book</translation>
        </message>
        <message>
            <source>读取压缩包</source>
            <translation>Reading the Archive</translation>
        </message>
        <message>
            <source>失败</source>
            <translation> Failed</translation>
        </message>
        <message>
            <source>请重新输入压缩包密码</source>
            <translation>Enter the archive password again</translation>
        </message>
        <message>
            <source>此压缩包需要密码</source>
            <translation>This archive needs a password</translation>
        </message>
        <message>
            <source>文件夹</source>
            <translation>Folder</translation>
        </message>
        <message>
            <source>是</source>
            <translation>Yes</translation>
        </message>
        <message>
            <source>否</source>
            <translation>No</translation>
        </message>
        <message>
            <source>项目详情</source>
            <translation>Item Details</translation>
        </message>
        <message>
            <source>原始大小</source>
            <translation>Original Size</translation>
        </message>
        <message>
            <source>项目</source>
            <translation>Items</translation>
        </message>
        <message>
            <source>加密</source>
            <translation>Encrypted</translation>
        </message>
        <message>
            <source>修改日期</source>
            <translation>Date Modified</translation>
        </message>
        <message>
            <source>压缩包详情</source>
            <translation>Archive Details</translation>
        </message>
        <message>
            <source> 压缩包</source>
            <translation> Archive</translation>
        </message>
        <message>
            <source>待创建</source>
            <translation>Not Yet Created</translation>
        </message>
        <message>
            <source>可编辑</source>
            <translation>Editable</translation>
        </message>
        <message>
            <source>只读</source>
            <translation>Read-Only</translation>
        </message>
        <message>
            <source>自动回写</source>
            <translation>Saves Automatically</translation>
        </message>
        <message>
            <source>大小</source>
            <translation>Size</translation>
        </message>
        <message>
            <source>名称</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>文件夹导航</source>
            <translation>Folder Navigation</translation>
        </message>
        <message>
            <source>上级目录</source>
            <translation>Enclosing Folder</translation>
        </message>
        <message>
            <source>归档任务正在进行</source>
            <translation>An archive task is in progress</translation>
        </message>
        <message>
            <source>继续任务</source>
            <translation>Keep Working</translation>
        </message>
        <message>
            <source>取消任务并关闭</source>
            <translation>Cancel Task and Close</translation>
        </message>
        <message>
            <source>图标</source>
            <translation>Icons</translation>
        </message>
        <message>
            <source>分栏</source>
            <translation>Columns</translation>
        </message>
        <message>
            <source>列表</source>
            <translation>List</translation>
        </message>
        <message>
            <source>收起搜索</source>
            <translation>Close Search</translation>
        </message>
        <message>
            <source>搜索压缩包</source>
            <translation>Search Archive</translation>
        </message>
        <message>
            <source>添加文件到压缩包</source>
            <translation>Add Files to Archive</translation>
        </message>
        <message>
            <source>点击添加文件，或直接将文件拖到这里</source>
            <translation>Click to add files, or drag files here</translation>
        </message>
        <message>
            <source>全部解压</source>
            <translation>Extract All</translation>
        </message>
        <message>
            <source>按回车键执行</source>
            <translation>Press Return</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>保存</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>切换到精简窗口</source>
            <translation>Switch to Compact Window</translation>
        </message>
        <message>
            <source>预览</source>
            <translation>Preview</translation>
        </message>
        <message>
            <source>按空格键执行</source>
            <translation>Press Space</translation>
        </message>
        <message>
            <source>重命名压缩包并选择格式</source>
            <translation>Rename Archive and Choose Format</translation>
        </message>
        <message>
            <source>重命名压缩包</source>
            <translation>Rename Archive</translation>
        </message>
        <message>
            <source>QOLMA</source>
            <translation>QOLMA</translation>
        </message>
        <message>
            <source>打开压缩包…</source>
            <translation>Open Archive…</translation>
        </message>
        <message>
            <source>打开</source>
            <translation>Open</translation>
        </message>
        <message>
            <source>松开以打开压缩包或创建归档</source>
            <translation>Release to open the archive or create one</translation>
        </message>
        <message>
            <source> 个项目</source>
            <translation> items</translation>
        </message>
        <message>
            <source>精简窗口</source>
            <translation>Compact Window</translation>
        </message>
        <message>
            <source>打开完整窗口</source>
            <translation>Open Full Window</translation>
        </message>
        <message>
            <source>任务进度</source>
            <translation>Task Progress</translation>
        </message>
        <message>
            <source>无法写入剪贴板</source>
            <translation>Couldn’t Write to the Clipboard</translation>
        </message>
        <message>
            <source>复制</source>
            <translation>Copy</translation>
        </message>
        <message>
            <source>前往所在文件夹</source>
            <translation>Show in Enclosing Folder</translation>
        </message>
        <message>
            <source>修改时间</source>
            <translation>Modified</translation>
        </message>
        <message>
            <source>找不到可用的回收站。</source>
            <translation>No usable trash was found.</translation>
        </message>
        <message>
            <source>原压缩包在移到回收站前已改变。</source>
            <translation>The original archive changed before it could be moved to the trash.</translation>
        </message>
        <message>
            <source>解压</source>
            <translation>Extract</translation>
        </message>
        <message>
            <source>解压到此处</source>
            <translation>Extract Here</translation>
        </message>
        <message>
            <source>解压完成</source>
            <translation>Extraction Complete</translation>
        </message>
        <message>
            <source>如何处理原压缩包“</source>
            <translation>What should happen to the original archive “</translation>
        </message>
        <message>
            <source>保留原包</source>
            <translation>Keep the Original</translation>
        </message>
        <message>
            <source>移到回收站</source>
            <translation>Move to Trash</translation>
        </message>
        <message>
            <source>无法移到回收站</source>
            <translation>Couldn’t Move to Trash</translation>
        </message>
        <message>
            <source>“%@”是可以运行的程序或脚本</source>
            <translation>“%@” is a program or script that can run</translation>
        </message>
        <message>
            <source>它来自压缩包，用默认应用打开可能会运行其中的代码。仍要打开吗？</source>
            <translation>It comes from an archive, and opening it with its default application may run the code inside. Open it anyway?</translation>
        </message>
        <message>
            <source>仍然打开</source>
            <translation>Open Anyway</translation>
        </message>
        <message>
            <source>无法打开文件</source>
            <translation>Couldn’t Open the File</translation>
        </message>
        <message>
            <source>嵌套压缩包层数过多，请先单独解压当前文件。</source>
            <translation>Too many nested archives. Extract the current file on its own first.</translation>
        </message>
        <message>
            <source>无法创建临时目录</source>
            <translation>Couldn’t Create a Temporary Folder</translation>
        </message>
        <message>
            <source>无法定位提取的文件</source>
            <translation>Couldn’t Find the Extracted File</translation>
        </message>
        <message>
            <source>提取文件</source>
            <translation>Extract File</translation>
        </message>
        <message>
            <source>打开文件夹</source>
            <translation>Open Folder</translation>
        </message>
        <message>
            <source>打开文件</source>
            <translation>Open File</translation>
        </message>
        <message>
            <source>快速解压</source>
            <translation>Quick Extract</translation>
        </message>
        <message>
            <source>解压到…</source>
            <translation>Extract To…</translation>
        </message>
        <message>
            <source>粘贴</source>
            <translation>Paste</translation>
        </message>
        <message>
            <source>在主工作区中重命名…</source>
            <translation>Rename in Main Workspace…</translation>
        </message>
        <message>
            <source>重命名</source>
            <translation>Rename</translation>
        </message>
        <message>
            <source>从压缩包移除</source>
            <translation>Remove from Archive</translation>
        </message>
        <message>
            <source>添加文件…</source>
            <translation>Add Files…</translation>
        </message>
        <message>
            <source>分栏视图</source>
            <translation>Column View</translation>
        </message>
        <message>
            <source>压缩包中已有“%@”</source>
            <translation>The archive already contains “%@”</translation>
        </message>
        <message>
            <source>保留两者会给新文件自动编号。替换会覆盖包内的原文件。</source>
            <translation>Keeping both numbers the new file automatically. Replacing overwrites the file in the archive.</translation>
        </message>
        <message>
            <source>保留两者会给新项目自动编号，原项目及其内容会保留。</source>
            <translation>Keeping both numbers the new item automatically; the existing item and its contents are kept.</translation>
        </message>
        <message>
            <source>保留两者</source>
            <translation>Keep Both</translation>
        </message>
        <message>
            <source>跳过</source>
            <translation>Skip</translation>
        </message>
        <message>
            <source>替换</source>
            <translation>Replace</translation>
        </message>
        <message>
            <source>添加到压缩包</source>
            <translation>Adding to the Archive</translation>
        </message>
        <message>
            <source>删除包内项目</source>
            <translation>Deleting Items from the Archive</translation>
        </message>
        <message>
            <source>名称已被使用</source>
            <translation>The name is already taken</translation>
        </message>
        <message>
            <source>重命名项目</source>
            <translation>Renaming the Item</translation>
        </message>
        <message>
            <source>添加</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>这是分卷压缩包的一卷。只重命名其中一卷会使整组分卷无法打开，请在文件管理器中一并重命名所有分卷。</source>
            <translation>This is one volume of a multi-volume archive. Renaming only this volume would make the whole set unreadable; rename all the volumes together in the file manager.</translation>
        </message>
        <message>
            <source>外层压缩包已在别处修改。</source>
            <translation>The outer archive was changed elsewhere.</translation>
        </message>
        <message>
            <source>保存嵌套压缩包</source>
            <translation>Saving the Nested Archive</translation>
        </message>
        <message>
            <source>无法保存嵌套归档</source>
            <translation>Cannot Save the Nested Archive</translation>
        </message>
        <message>
            <source>嵌套压缩包已另存</source>
            <translation>Nested Archive Saved Separately</translation>
        </message>
        <message>
            <source>保存压缩包</source>
            <translation>Saving the Archive</translation>
        </message>
        <message>
            <source>保存失败</source>
            <translation>Save Failed</translation>
        </message>
        <message>
            <source>保留修改</source>
            <translation>Keep Changes</translation>
        </message>
        <message>
            <source>另存副本…</source>
            <translation>Save a Copy…</translation>
        </message>
        <message>
            <source>无法另存</source>
            <translation>Cannot Save a Copy</translation>
        </message>
        <message>
            <source>无法新建压缩包</source>
            <translation>Cannot Create a New Archive</translation>
        </message>
        <message>
            <source>无法保存</source>
            <translation>Cannot Save</translation>
        </message>
        <message>
            <source>准备创建压缩包</source>
            <translation>Preparing to Create the Archive</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>无法重命名压缩包</source>
            <translation>Cannot Rename the Archive</translation>
        </message>
        <message>
            <source>未命名压缩包</source>
            <translation>Untitled Archive</translation>
        </message>
        <message>
            <source> 副本</source>
            <translation> copy</translation>
        </message>
        <message>
            <source>压缩包已被其他应用修改，请重新载入。</source>
            <translation>The archive was changed by another application. Please reload it.</translation>
        </message>
        <message>
            <source>正在读取的压缩包已改变。</source>
            <translation>The archive changed while it was being read.</translation>
        </message>
        <message>
            <source>原压缩包已移动，或无法读取。</source>
            <translation>The original archive was moved or cannot be read.</translation>
        </message>
        <message>
            <source>无法锁定原压缩包。</source>
            <translation>The original archive cannot be locked.</translation>
        </message>
        <message>
            <source>原文件已在别处修改。你的改动仍保留，可另存副本或放弃修改。</source>
            <translation>The original file was changed elsewhere. Your changes are kept; you can save a copy or discard them.</translation>
        </message>
        <message>
            <source>正在准备拖出的项目</source>
            <translation>Preparing the Dragged Items</translation>
        </message>
        <message>
            <source>无法确认原压缩包在回收站中的位置，它可能留在回收站中：%@</source>
            <translation>Could not tell where the original archive went in the trash; it may have been left there: %@</translation>
        </message>
        <message>
            <source>无法在解压目标创建批次临时目录。</source>
            <translation>Could not create the batch’s temporary folder in the destination.</translation>
        </message>
        <message>
            <source>文件不完整或格式无法识别。</source>
            <translation>The file is incomplete or its format is not recognised.</translation>
        </message>
        <message>
            <source>超过预览大小限制，请在文件视图中提取。</source>
            <translation>This is over the preview size limit. Extract it in the file view.</translation>
        </message>
        <message>
            <source>此条目使用加密或特殊压缩方式，请切换到文件视图。</source>
            <translation>This entry is encrypted or uses a special compression method. Switch to the file view.</translation>
        </message>
        <message>
            <source>反编译需要 Java 17 或更高版本。仍可查看类结构。</source>
            <translation>Decompiling needs Java 17 or later. The class structure can still be viewed.</translation>
        </message>
        <message>
            <source>无法还原 Java 代码，仍可查看类结构。</source>
            <translation>The Java code could not be restored. The class structure can still be viewed.</translation>
        </message>
        <message>
            <source>反编译超时，已停止处理。</source>
            <translation>Decompiling took too long and was stopped.</translation>
        </message>
        <message>
            <source>文件已更改，请重新加载压缩包。</source>
            <translation>The file has changed. Reload the archive.</translation>
        </message>
        <message>
            <source>这项操作当前不可用。</source>
            <translation>This action is not available right now.</translation>
        </message>
        <message>
            <source>请先在文件管理器选择文件或文件夹。</source>
            <translation>Select files or folders in the file manager first.</translation>
        </message>
        <message>
            <source>文件已存在</source>
            <translation>File exists</translation>
        </message>
        <message>
            <source>没有那个文件或目录</source>
            <translation>No such file or folder</translation>
        </message>
        <message>
            <source>权限不够</source>
            <translation>Permission denied</translation>
        </message>
        <message>
            <source>不允许的操作</source>
            <translation>Operation not permitted</translation>
        </message>
        <message>
            <source>设备上没有空间</source>
            <translation>No space left on the device</translation>
        </message>
        <message>
            <source>只读文件系统</source>
            <translation>Read-only file system</translation>
        </message>
        <message>
            <source>文件名过长</source>
            <translation>File name too long</translation>
        </message>
        <message>
            <source>无效的跨设备链接</source>
            <translation>Cannot move across file systems</translation>
        </message>
        <message>
            <source>输入/输出错误</source>
            <translation>Input/output error</translation>
        </message>
        <message>
            <source>隐藏密码</source>
            <translation>Hide Password</translation>
        </message>
        <message>
            <source>显示密码</source>
            <translation>Show Password</translation>
        </message>
        <message>
            <source>后退</source>
            <translation>Back</translation>
        </message>
        <message>
            <source>前进</source>
            <translation>Forward</translation>
        </message>
        <message>
            <source>上一级</source>
            <translation>Up One Level</translation>
        </message>
        <message>
            <source>压缩包的实际格式是 %@，与文件名不符，只能浏览和解压。</source>
            <translation>This archive is really %@, which its name does not say: it can only be browsed and extracted.</translation>
        </message>
        <message>
            <source>未知错误</source>
            <translation>Unknown error</translation>
        </message>
        <message>
            <source>有修改尚未保存到压缩包</source>
            <translation>There are changes not yet saved to the archive</translation>
        </message>
        <message>
            <source>放弃更改</source>
            <translation>Discard Changes</translation>
        </message>
        <message>
            <source>所选项目缩略图</source>
            <translation>Thumbnail of the selected item</translation>
        </message>
        <message>
            <source>压缩包缩略图</source>
            <translation>Thumbnail of the archive</translation>
        </message>
        <message>
            <source>图标视图</source>
            <translation>Icon View</translation>
        </message>
        <message>
            <source>列表视图</source>
            <translation>List View</translation>
        </message>
        <message>
            <source>空格</source>
            <translation>Space</translation>
        </message>
        <message>
            <source>文件</source>
            <translation>File</translation>
        </message>
        <message>
            <source>返回</source>
            <translation>Back</translation>
        </message>
        <message>
            <source>置顶窗口</source>
            <translation>Keep on Top</translation>
        </message>
        <message>
            <source>无法更新密码本</source>
            <translation>Cannot Update the Password Book</translation>
        </message>
        <message>
            <source>请先解锁密码本。</source>
            <translation>Unlock the password book first.</translation>
        </message>
        <message>
            <source>密码本密码不正确。</source>
            <translation>The password book password is incorrect.</translation>
        </message>
        <message>
            <source>无法生成随机数据。</source>
            <translation>Could not generate random data.</translation>
        </message>
        <message>
            <source>密码本版本无法识别。</source>
            <translation>The password book version is not recognized.</translation>
        </message>
        <message>
            <source>请输入独立的密码本密码。</source>
            <translation>Enter the separate password book password.</translation>
        </message>
        <message>
            <source>无法处理密码本密钥。</source>
            <translation>Could not process the password book key.</translation>
        </message>
        <message>
            <source>密码本数据无法解密。</source>
            <translation>The password book data could not be decrypted.</translation>
        </message>
        <message>
            <source>无法加密密码本。</source>
            <translation>Could not encrypt the password book.</translation>
        </message>
        <message>
            <source>名称和密码不能为空。</source>
            <translation>Name and password cannot be empty.</translation>
        </message>
        <message>
            <source>请输入原密码本密码。</source>
            <translation>Enter the current password book password.</translation>
        </message>
        <message>
            <source>本机没有可用的快捷解锁方式。</source>
            <translation>This computer has no quick unlock method available.</translation>
        </message>
        <message>
            <source>密码本数据无法读取（字段“%@”缺失或类型错误）。</source>
            <translation>The password book data cannot be read (field “%@” is missing or has the wrong type).</translation>
        </message>
        <message>
            <source>密码本数据无法读取（第 %lld 字节处格式错误）。</source>
            <translation>The password book data cannot be read (format error at byte %lld).</translation>
        </message>
        <message>
            <source>密钥环已锁定，无法读取密码本。</source>
            <translation>The keyring is locked; the password book cannot be read.</translation>
        </message>
        <message>
            <source>找不到可用的密钥环。</source>
            <translation>No usable keyring was found.</translation>
        </message>
        <message>
            <source>密钥环错误 </source>
            <translation>Keyring error </translation>
        </message>
        <message>
            <source>无法读取密码本</source>
            <translation>Could Not Read the Password Book</translation>
        </message>
        <message>
            <source>尚未保存密码</source>
            <translation>No Saved Passwords</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>选择已保存的密码</source>
            <translation>Choose a Saved Password</translation>
        </message>
        <message>
            <source>使用</source>
            <translation>Use</translation>
        </message>
        <message>
            <source>解锁密码本</source>
            <translation>Unlock Password Book</translation>
        </message>
        <message>
            <source>解锁</source>
            <translation>Unlock</translation>
        </message>
        <message>
            <source>快捷解锁</source>
            <translation>Quick Unlock</translation>
        </message>
        <message>
            <source>添加密码</source>
            <translation>Add Password</translation>
        </message>
        <message>
            <source>编辑密码</source>
            <translation>Edit Password</translation>
        </message>
        <message>
            <source>设置独立的密码本密码</source>
            <translation>Set a Separate Password Book Password</translation>
        </message>
        <message>
            <source>关闭密码本保护</source>
            <translation>Turn Off Password Book Protection</translation>
        </message>
        <message>
            <source>修改密码本密码</source>
            <translation>Change Password Book Password</translation>
        </message>
        <message>
            <source>密码本密码</source>
            <translation>Password book password</translation>
        </message>
        <message>
            <source>新密码本密码</source>
            <translation>New password book password</translation>
        </message>
        <message>
            <source>再次输入密码本密码</source>
            <translation>Enter the password book password again</translation>
        </message>
        <message>
            <source>原密码本密码</source>
            <translation>Current password book password</translation>
        </message>
        <message>
            <source>请牢记此密码。无法解锁时，只能重置并清空密码本。</source>
            <translation>Remember this password. If you cannot unlock the book, you can only reset it and lose everything in it.</translation>
        </message>
        <message>
            <source>自动保存</source>
            <translation>Auto Save</translation>
        </message>
        <message>
            <source>自动保存到密码本</source>
            <translation>Save to Password Book Automatically</translation>
        </message>
        <message>
            <source>成功解锁或创建加密压缩包后，自动保存所用密码。</source>
            <translation>Save the password used after an encrypted archive is opened or created.</translation>
        </message>
        <message>
            <source>自动使用密码本解锁</source>
            <translation>Unlock with the Password Book Automatically</translation>
        </message>
        <message>
            <source>打开加密压缩包时，自动尝试已保存的密码。</source>
            <translation>Try saved passwords when opening an encrypted archive.</translation>
        </message>
        <message>
            <source>安全</source>
            <translation>Security</translation>
        </message>
        <message>
            <source>使用密码保护密码本</source>
            <translation>Protect the Password Book with a Password</translation>
        </message>
        <message>
            <source>使用独立密码保护密码本。</source>
            <translation>Protect the password book with a separate password.</translation>
        </message>
        <message>
            <source>已保存的密码</source>
            <translation>Saved Passwords</translation>
        </message>
        <message>
            <source>密码本已锁定</source>
            <translation>The password book is locked</translation>
        </message>
        <message>
            <source>搜索名称或密码</source>
            <translation>Search names or passwords</translation>
        </message>
        <message>
            <source>添加密码…</source>
            <translation>Add Password…</translation>
        </message>
        <message>
            <source>重置密码本…</source>
            <translation>Reset Password Book…</translation>
        </message>
        <message>
            <source>编辑</source>
            <translation>Edit</translation>
        </message>
        <message>
            <source>锁定密码本</source>
            <translation>Lock Password Book</translation>
        </message>
        <message>
            <source>两次输入的密码不一致或为空。</source>
            <translation>The two passwords do not match or are empty.</translation>
        </message>
        <message>
            <source>删除这个密码？</source>
            <translation>Delete This Password?</translation>
        </message>
        <message>
            <source>重置并清空密码本？</source>
            <translation>Reset and Empty the Password Book?</translation>
        </message>
        <message>
            <source>Halvern保存的所有密码都将删除。</source>
            <translation>All passwords saved by Halvern will be deleted.</translation>
        </message>
        <message>
            <source>清空</source>
            <translation>Empty</translation>
        </message>
        <message>
            <source>名称含 Windows 不允许的字符</source>
            <translation>Name contains characters Windows does not allow</translation>
        </message>
        <message>
            <source>Windows 保留的设备名</source>
            <translation>Reserved Windows device name</translation>
        </message>
        <message>
            <source>文件名以空格或点结尾</source>
            <translation>Name ends with a space or a dot</translation>
        </message>
        <message>
            <source>名称超过 255 个 UTF-16 代码单元</source>
            <translation>Name is longer than 255 UTF-16 code units</translation>
        </message>
        <message>
            <source>部分 Windows 解压工具可能无法处理此长路径</source>
            <translation>Some Windows extraction tools may not handle this long path</translation>
        </message>
        <message>
            <source>Windows 下可能与同目录的另一名称冲突</source>
            <translation>May clash with another name in the same folder on Windows</translation>
        </message>
        <message>
            <source>通用分享</source>
            <translation>General sharing</translation>
        </message>
        <message>
            <source>兼顾兼容性与效率</source>
            <translation>Balances compatibility and efficiency</translation>
        </message>
        <message>
            <source>Windows 用户</source>
            <translation>Windows users</translation>
        </message>
        <message>
            <source>优化跨平台使用</source>
            <translation>Tuned for use across platforms</translation>
        </message>
        <message>
            <source>Mac 之间传递</source>
            <translation>Between Macs</translation>
        </message>
        <message>
            <source>保留 macOS 辅助文件</source>
            <translation>Keeps macOS helper files</translation>
        </message>
        <message>
            <source>Linux 与服务器</source>
            <translation>Linux and servers</translation>
        </message>
        <message>
            <source>适合 Unix 目录归档</source>
            <translation>Suits Unix folder archives</translation>
        </message>
        <message>
            <source>尽可能小</source>
            <translation>As small as possible</translation>
        </message>
        <message>
            <source>优先减小压缩包体积</source>
            <translation>Puts the smallest archive first</translation>
        </message>
        <message>
            <source>归档</source>
            <translation>Archive</translation>
        </message>
        <message>
            <source>创建压缩包</source>
            <translation>Create Archive</translation>
        </message>
        <message>
            <source>位置</source>
            <translation>Location</translation>
        </message>
        <message>
            <source>创建</source>
            <translation>Create</translation>
        </message>
        <message>
            <source>分别创建压缩包</source>
            <translation>Create Separate Archives</translation>
        </message>
        <message>
            <source>找不到此文件</source>
            <translation>File Not Found</translation>
        </message>
        <message>
            <source>最近打开</source>
            <translation>Open Recent</translation>
        </message>
        <message>
            <source>清除最近记录</source>
            <translation>Clear Recent</translation>
        </message>
        <message>
            <source>清除最近打开的记录？</source>
            <translation>Clear the list of recently opened archives?</translation>
        </message>
        <message>
            <source>只清除本机的记录，原压缩包会保留。</source>
            <translation>Only this computer's list is cleared; the archives themselves are kept.</translation>
        </message>
        <message>
            <source>从最近打开中移除</source>
            <translation>Remove from Recent</translation>
        </message>
        <message>
            <source>记住最近打开的压缩包</source>
            <translation>Remember recently opened archives</translation>
        </message>
        <message>
            <source>只保存在本机，最多 18 个。</source>
            <translation>Kept on this computer only, up to 18.</translation>
        </message>
        <message>
            <source>QOLMA 设置</source>
            <translation>QOLMA Settings</translation>
        </message>
        <message>
            <source>通用</source>
            <translation>General</translation>
        </message>
        <message>
            <source>刚关闭</source>
            <translation>Just closed</translation>
        </message>
        <message>
            <source>更多操作</source>
            <translation>More</translation>
        </message>
        <message>
            <source>首页打开压缩包</source>
            <translation>Open Archive</translation>
        </message>
        <message>
            <source>在文件管理器中显示</source>
            <translation>Show in File Manager</translation>
        </message>
        <message>
            <source>拖入压缩包预览，拖入文件或文件夹打包</source>
            <translation>Drop an archive to preview it, drop files or folders to pack them</translation>
        </message>
        <message>
            <source>最近打开选项</source>
            <translation>Recent Options</translation>
        </message>
        <message>
            <source>设置…</source>
            <translation>Settings…</translation>
        </message>
        <message>
            <source>已移除这条记录</source>
            <translation>Entry removed</translation>
        </message>
        <message>
            <source>撤销</source>
            <translation>Undo</translation>
        </message>
        <message>
            <source>重新打开刚关闭的压缩包</source>
            <translation>Reopen the Archive Just Closed</translation>
        </message>
        <message>
            <source>已开启文件管理器菜单项</source>
            <translation>File manager menu entries are on</translation>
        </message>
        <message>
            <source>无法开启文件管理器菜单项</source>
            <translation>Couldn’t turn on the file manager menu entries</translation>
        </message>
        <message>
            <source>上一项功能</source>
            <translation>Previous Feature</translation>
        </message>
        <message>
            <source>下一项功能</source>
            <translation>Next Feature</translation>
        </message>
        <message>
            <source>%lld / %lld</source>
            <translation>%1 / %2</translation>
        </message>
        <message>
            <source>启用文件盒并显示菜单栏图标</source>
            <translation>Turn on the file box and show its menu bar icon</translation>
        </message>
        <message>
            <source>欢迎使用QOLMA</source>
            <translation>Welcome to QOLMA</translation>
        </message>
        <message>
            <source>开始使用</source>
            <translation>Get Started</translation>
        </message>
        <message>
            <source>开始设置</source>
            <translation>Start Setup</translation>
        </message>
        <message>
            <source>下一步</source>
            <translation>Next</translation>
        </message>
        <message>
            <source>已选择</source>
            <translation>Selected</translation>
        </message>
        <message>
            <source>格式关联</source>
            <translation>File Formats</translation>
        </message>
        <message>
            <source>打开设置</source>
            <translation>Open Settings</translation>
        </message>
        <message>
            <source>我已完成设置</source>
            <translation>I’ve finished this</translation>
        </message>
        <message>
            <source>请在系统设置中打开隐私设置。</source>
            <translation>Open the privacy settings in your system settings.</translation>
        </message>
        <message>
            <source>前往扩展设置</source>
            <translation>Go to Menu Settings</translation>
        </message>
        <message>
            <source>查看全部格式</source>
            <translation>View All Formats</translation>
        </message>
        <message>
            <source>欢迎页面</source>
            <translation>Welcome Guide</translation>
        </message>
        <message>
            <source>重新显示</source>
            <translation>Show Again</translation>
        </message>
        <message>
            <source>重新显示欢迎页面</source>
            <translation>Show the welcome guide again</translation>
        </message>
        <message>
            <source>重新浏览介绍，不会重置设置</source>
            <translation>Walk through the introduction again; no setting is reset</translation>
        </message>
        <message>
            <source>文件格式的关联在这里设置，尚未提供。</source>
            <translation>File format associations are set here; not available yet.</translation>
        </message>
        <message>
            <source>文件搜索</source>
            <translation>File Search</translation>
        </message>
        <message>
            <source>按名称或路径查找文件，无需逐层翻找。</source>
            <translation>Find files by name or path without digging through folders.</translation>
        </message>
        <message>
            <source>悬浮预览</source>
            <translation>Hover Preview</translation>
        </message>
        <message>
            <source>鼠标悬停即可查看图片与文档，不必逐个打开。</source>
            <translation>Hover to see pictures and documents without opening each one.</translation>
        </message>
        <message>
            <source>更多压缩选项</source>
            <translation>More Compression Options</translation>
        </message>
        <message>
            <source>按用途压缩，使用加密、分卷与更多格式。</source>
            <translation>Compress by purpose, with encryption, volumes and more formats.</translation>
        </message>
        <message>
            <source>编辑已有压缩包</source>
            <translation>Edit Existing Archives</translation>
        </message>
        <message>
            <source>添加、删除、替换、重命名内部文件，以及保存修改。</source>
            <translation>Add, delete, replace and rename files inside, and save the changes.</translation>
        </message>
        <message>
            <source>快捷操作</source>
            <translation>Quick Actions</translation>
        </message>
        <message>
            <source>在压缩包中选中文件，将指针移到窗口底部的闪电按钮上，查看可用操作。</source>
            <translation>Select files in an archive and move the pointer over the lightning button at the bottom of the window to see what you can do.</translation>
        </message>
        <message>
            <source>把不同位置的文件收集在一起，再打开、整理或处理。</source>
            <translation>Collect files from different places, then open, sort or process them.</translation>
        </message>
        <message>
            <source>Linux 解压缩工具新体验</source>
            <translation>A new take on archives for Linux</translation>
        </message>
        <message>
            <source>查看与解压</source>
            <translation>Browse and Extract</translation>
        </message>
        <message>
            <source>随手收集文件</source>
            <translation>Collect Files on the Go</translation>
        </message>
        <message>
            <source>在精简窗口中快速查看压缩包，需要时再切换到完整窗口。</source>
            <translation>Look into archives quickly in the compact window, and switch to the full window when you need it.</translation>
        </message>
        <message>
            <source>默认浏览方式</source>
            <translation>Default Window</translation>
        </message>
        <message>
            <source>完整窗口</source>
            <translation>Full Window</translation>
        </message>
        <message>
            <source>这是可选设置，普通压缩包的打开与解压可以直接使用。</source>
            <translation>This is optional: opening and extracting ordinary archives works right away.</translation>
        </message>
        <message>
            <source>如需打开受保护位置的文件，可在系统设置中管理本机Halvern的访问权限。</source>
            <translation>To open files in protected places, manage Halvern’s access in the system settings.</translation>
        </message>
        <message>
            <source>在右键菜单中快速调用QOLMA</source>
            <translation>Use QOLMA right from the context menu</translation>
        </message>
        <message>
            <source>在设置的文件管理器菜单中，开启 QOLMA 的右键菜单。</source>
            <translation>Turn on QOLMA’s context menu under the file manager menu in the settings.</translation>
        </message>
        <message>
            <source>选择双击文件时由 QOLMA 打开的格式</source>
            <translation>Choose the formats QOLMA opens on a double click</translation>
        </message>
        <message>
            <source>打开方式</source>
            <translation>Open With</translation>
        </message>
        <message>
            <source>只有在格式设置中确认选择后，系统的默认打开方式才会改变。</source>
            <translation>The system’s default application only changes once you confirm a choice in the format settings.</translation>
        </message>
        <message>
            <source>以后可在设置中调整。</source>
            <translation>You can change this later in the settings.</translation>
        </message>
        <message>
            <source>现在，就从一个压缩包开始。</source>
            <translation>Now, start with an archive.</translation>
        </message>
        <message>
            <source>默认使用精简窗口</source>
            <translation>Compact window by default</translation>
        </message>
        <message>
            <source>默认使用完整窗口</source>
            <translation>Full window by default</translation>
        </message>
        <message>
            <source>文件盒已开启</source>
            <translation>The file box is on</translation>
        </message>
        <message>
            <source>文件盒暂未开启</source>
            <translation>The file box is not on yet</translation>
        </message>
        <message>
            <source>这些选择随时可以在设置中调整。</source>
            <translation>You can change these choices in the settings at any time.</translation>
        </message>
        <message>
            <source>欢迎</source>
            <translation>Welcome</translation>
        </message>
        <message>
            <source>文件盒</source>
            <translation>File Box</translation>
        </message>
        <message>
            <source>功能介绍</source>
            <translation>Features</translation>
        </message>
        <message>
            <source>文件访问</source>
            <translation>File Access</translation>
        </message>
        <message>
            <source>让QOLMA能够顺畅访问你的文件</source>
            <translation>Let QOLMA reach your files</translation>
        </message>
        <message>
            <source>右键菜单</source>
            <translation>Context Menu</translation>
        </message>
        <message>
            <source>开启文件管理器菜单项</source>
            <translation>Turn On File Manager Menu Entries</translation>
        </message>
        <message>
            <source>关联文件格式</source>
            <translation>Associate File Formats</translation>
        </message>
        <message>
            <source>就绪</source>
            <translation>Ready</translation>
        </message>
        <message>
            <source>一切就绪</source>
            <translation>All Set</translation>
        </message>
        <message>
            <source>初始设置</source>
            <translation>Setup</translation>
        </message>
        <message>
            <source>无法读取所选内容。</source>
            <translation>The selection could not be read.</translation>
        </message>
        <message>
            <source>请添加要压缩的文件或文件夹。</source>
            <translation>Add files or folders to compress.</translation>
        </message>
        <message>
            <source>请输入有效的压缩包名称。</source>
            <translation>Enter a valid archive name.</translation>
        </message>
        <message>
            <source>请输入密码。</source>
            <translation>Enter a password.</translation>
        </message>
        <message>
            <source>两次输入的密码不同。</source>
            <translation>The two passwords differ.</translation>
        </message>
        <message>
            <source>加密 ZIP 需要可打印的 ASCII 密码；7-Zip 支持中文。</source>
            <translation>An encrypted ZIP needs a printable ASCII password; 7-Zip accepts any characters.</translation>
        </message>
        <message>
            <source>密码不能包含换行或空字符。</source>
            <translation>The password must not contain line breaks or NUL characters.</translation>
        </message>
        <message>
            <source>正在检查所选内容。</source>
            <translation>Checking the selection.</translation>
        </message>
        <message>
            <source>分卷大小须为 1 到 2,000,000 MiB 的整数。</source>
            <translation>The volume size must be a whole number from 1 to 2,000,000 MiB.</translation>
        </message>
        <message>
            <source>目标份数须为 2 到 999 的整数。</source>
            <translation>The number of parts must be a whole number from 2 to 999.</translation>
        </message>
        <message>
            <source>已检查 %lld 项，发现 %lld 项名称或路径提示</source>
            <translation>Checked %lld items, %lld name or path notes</translation>
        </message>
        <message>
            <source>另有 %lld 项未能读取。</source>
            <translation>%lld more could not be read.</translation>
        </message>
        <message>
            <source>正在读取文件…</source>
            <translation>Reading files…</translation>
        </message>
        <message>
            <source>更快</source>
            <translation>Faster</translation>
        </message>
        <message>
            <source>更小</source>
            <translation>Smaller</translation>
        </message>
        <message>
            <source>均衡</source>
            <translation>Balanced</translation>
        </message>
        <message>
            <source>仅归档</source>
            <translation>Store only</translation>
        </message>
        <message>
            <source>压缩包名称</source>
            <translation>Archive name</translation>
        </message>
        <message>
            <source>按各项目名称自动命名</source>
            <translation>Named after each item</translation>
        </message>
        <message>
            <source>存储位置</source>
            <translation>Location</translation>
        </message>
        <message>
            <source>选择</source>
            <translation>Choose</translation>
        </message>
        <message>
            <source>待压缩项目</source>
            <translation>Items to compress</translation>
        </message>
        <message>
            <source>将文件或文件夹拖到这里</source>
            <translation>Drop files or folders here</translation>
        </message>
        <message>
            <source>移除 </source>
            <translation>Remove </translation>
        </message>
        <message>
            <source>压缩包将用于什么？</source>
            <translation>What is the archive for?</translation>
        </message>
        <message>
            <source>压缩设置</source>
            <translation>Compression</translation>
        </message>
        <message>
            <source>压缩格式</source>
            <translation>Format</translation>
        </message>
        <message>
            <source>TAR 格式</source>
            <translation>TAR format</translation>
        </message>
        <message>
            <source>压缩强度</source>
            <translation>Strength</translation>
        </message>
        <message>
            <source>压缩包概览</source>
            <translation>Overview</translation>
        </message>
        <message>
            <source>格式</source>
            <translation>Format</translation>
        </message>
        <message>
            <source>用途</source>
            <translation>Purpose</translation>
        </message>
        <message>
            <source>查看 Windows 兼容性检查</source>
            <translation>Show the Windows check</translation>
        </message>
        <message>
            <source>为每个项目创建单独压缩包</source>
            <translation>One archive per item</translation>
        </message>
        <message>
            <source>仅 ZIP 和 7Z</source>
            <translation>ZIP and 7Z only</translation>
        </message>
        <message>
            <source>使用密码保护</source>
            <translation>Protect with a password</translation>
        </message>
        <message>
            <source>输入密码</source>
            <translation>Password</translation>
        </message>
        <message>
            <source>确认密码</source>
            <translation>Confirm password</translation>
        </message>
        <message>
            <source>存入密码本</source>
            <translation>Save in the password book</translation>
        </message>
        <message>
            <source>选择已保存的密码…</source>
            <translation>Choose a saved password…</translation>
        </message>
        <message>
            <source>高级选项</source>
            <translation>Advanced options</translation>
        </message>
        <message>
            <source>排除 macOS 辅助文件</source>
            <translation>Leave out macOS helper files</translation>
        </message>
        <message>
            <source>分卷压缩</source>
            <translation>Split into volumes</translation>
        </message>
        <message>
            <source>按分卷大小</source>
            <translation>By volume size</translation>
        </message>
        <message>
            <source>按分卷数量</source>
            <translation>By number of parts</translation>
        </message>
        <message>
            <source>每卷大小</source>
            <translation>Volume size</translation>
        </message>
        <message>
            <source>目标份数</source>
            <translation>Parts</translation>
        </message>
        <message>
            <source>份</source>
            <translation>parts</translation>
        </message>
        <message>
            <source>先压缩，再按最终大小均分为指定份数。每卷至少 1 字节。</source>
            <translation>Compressed first, then cut into equal parts by the final size. Each part holds at least 1 byte.</translation>
        </message>
        <message>
            <source>清理 macOS 辅助文件</source>
            <translation>macOS helper files left out</translation>
        </message>
        <message>
            <source>包含源目录中的辅助文件</source>
            <translation>Helper files in the sources included</translation>
        </message>
        <message>
            <source>采用 %@ 设置</source>
            <translation>Uses the %@ settings</translation>
        </message>
        <message numerus="yes">
            <source>%lld 个项目</source>
            <translation>
                <numerusform>%lld item</numerusform>
                <numerusform>%lld items</numerusform>
            </translation>
        </message>
        <message>
            <source>Windows 文件名兼容性</source>
            <translation>Windows file name compatibility</translation>
        </message>
        <message numerus="yes">
            <source>显示前 %lld 条提示</source>
            <translation>
                <numerusform>Showing the first %lld note</numerusform>
                <numerusform>Showing the first %lld notes</numerusform>
            </translation>
        </message>
        <message>
            <source>请检查压缩设置</source>
            <translation>Check the compression settings</translation>
        </message>
        <message>
            <source>仍要创建 Windows 用途的压缩包吗？</source>
            <translation>Create the archive for Windows anyway?</translation>
        </message>
        <message>
            <source>
源文件名会按原样写入。</source>
            <translation>
The source names are written as they are.</translation>
        </message>
        <message>
            <source>返回检查</source>
            <translation>Go back</translation>
        </message>
        <message>
            <source>继续创建</source>
            <translation>Create anyway</translation>
        </message>
        <message>
            <source>存储压缩包</source>
            <translation>Save archive</translation>
        </message>
        <message>
            <source>请选择新的名称。已有归档及其分卷受到保护。</source>
            <translation>Choose a new name. Existing archives and their volumes are protected.</translation>
        </message>
        <message>
            <source>目标文件已存在</source>
            <translation>The target file exists</translation>
        </message>
        <message>
            <source>请选择新的名称。</source>
            <translation>Choose a new name.</translation>
        </message>
        <message>
            <source>请选择其他存储位置</source>
            <translation>Choose another location</translation>
        </message>
        <message>
            <source>压缩包不能保存到本次要压缩的文件夹内。</source>
            <translation>The archive cannot be saved inside a folder being compressed.</translation>
        </message>
        <message>
            <source>优先压缩速度</source>
            <translation>Speed first</translation>
        </message>
        <message>
            <source>较快的压缩速度</source>
            <translation>Faster compression</translation>
        </message>
        <message>
            <source>兼顾速度和大小</source>
            <translation>Speed and size balanced</translation>
        </message>
        <message>
            <source>获得更小的文件</source>
            <translation>Smaller files</translation>
        </message>
        <message>
            <source>无法更改默认应用：找不到「%@」的桌面文件 %@。</source>
            <translation>Could not change the default application: the desktop file %2$@ of “%1$@” was not found.</translation>
        </message>
        <message>
            <source>无法更改默认应用：%@ 不是有效的 mimeapps.list 文件（第 %lld 行），未作更改。</source>
            <translation>Could not change the default application: %@ is not a valid mimeapps.list file (line %lld). Nothing was changed.</translation>
        </message>
        <message>
            <source>无法更改默认应用：%@ 是只读文件，未作更改。</source>
            <translation>Could not change the default application: %@ is read-only. Nothing was changed.</translation>
        </message>
        <message>
            <source>无法更改默认应用：%@ 在写入时被其他程序修改，未作更改，请重试。</source>
            <translation>Could not change the default application: another program changed %@ while it was being written. Nothing was changed; please try again.</translation>
        </message>
        <message>
            <source>无法更改默认应用：无法写入 %@（%@）。</source>
            <translation>Could not change the default application: %@ could not be written (%@).</translation>
        </message>
        <message>
            <source>已停止</source>
            <translation>Stopped</translation>
        </message>
        <message>
            <source>系统尚未采用新的打开方式。</source>
            <translation>The system has not adopted the new application yet.</translation>
        </message>
        <message numerus="yes">
            <source>已更改 %lld 个系统类型。</source>
            <translation>
                <numerusform>Changed %lld system type.</numerusform>
                <numerusform>Changed %lld system types.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%lld 个类型没有可恢复的应用，可在详情中另选。</source>
            <translation>
                <numerusform>%lld type has no application to go back to; choose one in the details.</numerusform>
                <numerusform>%lld types have no application to go back to; choose one in the details.</numerusform>
            </translation>
        </message>
        <message>
            <source>打开方式已变化，请重新点「取消关联」查看。</source>
            <translation>The applications have changed. Click “Remove Association” again to review.</translation>
        </message>
        <message>
            <source>已取消可更改的关联。%@ 仍由 QOLMA 打开。</source>
            <translation>Removed the associations that could be changed. %@ still open with QOLMA.</translation>
        </message>
        <message>
            <source>%@ 现在由「%@」打开。</source>
            <translation>%@ now open with “%@”.</translation>
        </message>
        <message>
            <source>已取消 %@ 的关联。</source>
            <translation>Removed the association of %@.</translation>
        </message>
        <message>
            <source>取消 %@ 的关联</source>
            <translation>Remove Association of %@</translation>
        </message>
        <message>
            <source>%@ 共用同一打开方式，也会一起更改。</source>
            <translation>%@ share the same application and change as well.</translation>
        </message>
        <message>
            <source>选择以后双击 %@ 时使用的应用。</source>
            <translation>Choose the application that opens %@ from now on.</translation>
        </message>
        <message>
            <source>取消后，双击这些文件将使用以下应用。</source>
            <translation>Afterwards these files open with the following applications.</translation>
        </message>
        <message>
            <source>恢复为</source>
            <translation>Back to</translation>
        </message>
        <message>
            <source>改用</source>
            <translation>Switch to</translation>
        </message>
        <message>
            <source>选择应用…</source>
            <translation>Choose Application…</translation>
        </message>
        <message>
            <source>目前只有 QOLMA 登记为可打开这些文件。安装其他支持它们的应用后，就能更改。</source>
            <translation>Only QOLMA is registered to open these files. Install another application that supports them to change this.</translation>
        </message>
        <message>
            <source>取消可更改项的关联</source>
            <translation>Remove Changeable Associations</translation>
        </message>
        <message>
            <source>取消关联</source>
            <translation>Remove Association</translation>
        </message>
        <message>
            <source>已关联</source>
            <translation>Associated</translation>
        </message>
        <message>
            <source>部分关联 %lld/%lld</source>
            <translation>Partly %lld/%lld</translation>
        </message>
        <message>
            <source>不可用</source>
            <translation>Unavailable</translation>
        </message>
        <message>
            <source>未关联</source>
            <translation>Not Associated</translation>
        </message>
        <message numerus="yes">
            <source>已处理 %lld/%lld 个系统类型</source>
            <translation>
                <numerusform>Processed %lld/%lld system type</numerusform>
                <numerusform>Processed %lld/%lld system types</numerusform>
            </translation>
        </message>
        <message>
            <source>正在停止…</source>
            <translation>Stopping…</translation>
        </message>
        <message>
            <source>停止</source>
            <translation>Stop</translation>
        </message>
        <message>
            <source>无默认应用</source>
            <translation>No Default Application</translation>
        </message>
        <message>
            <source>管理 %@ 的打开方式</source>
            <translation>Manage how %@ open</translation>
        </message>
        <message>
            <source>暂无其他应用</source>
            <translation>No other applications</translation>
        </message>
        <message>
            <source>使用推荐设置</source>
            <translation>Use Recommended Settings</translation>
        </message>
        <message>
            <source>将这些常用压缩格式设为由 QOLMA 打开。</source>
            <translation>Open these common archive formats with QOLMA.</translation>
        </message>
        <message>
            <source>分卷放在同一文件夹即可一起解压。要从文件管理器双击这些分卷时，再设置关联。</source>
            <translation>Volumes in one folder extract together. Associate them only if you want to open them by double-clicking in the file manager.</translation>
        </message>
        <message>
            <source>查找后缀</source>
            <translation>Find Suffix</translation>
        </message>
        <message>
            <source>没有匹配的后缀</source>
            <translation>No matching suffixes</translation>
        </message>
        <message>
            <source>同一行的后缀共用一个系统打开方式。</source>
            <translation>Suffixes in one row share one system application.</translation>
        </message>
        <message>
            <source>输入更完整的后缀可定位其余项目。</source>
            <translation>Type more of the suffix to find the others.</translation>
        </message>
        <message>
            <source>已关联后缀 %@</source>
            <translation>Associated: %@</translation>
        </message>
        <message>
            <source>系统将本组中的类型与 %@ 共用打开方式，更改会一并生效。</source>
            <translation>The system shares the application of this group's types with %@; the change applies to them too.</translation>
        </message>
        <message numerus="yes">
            <source>待关联 %lld 个系统类型。</source>
            <translation>
                <numerusform>%lld system type to associate.</numerusform>
                <numerusform>%lld system types to associate.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>此电脑有 %lld 个后缀缺少可单独设置的文件类型。</source>
            <translation>
                <numerusform>On this computer %lld suffix has no file type of its own to set.</numerusform>
                <numerusform>On this computer %lld suffixes have no file type of their own to set.</numerusform>
            </translation>
        </message>
        <message>
            <source>按后缀查看或调整</source>
            <translation>View or Adjust by Suffix</translation>
        </message>
        <message>
            <source>已展开</source>
            <translation>Expanded</translation>
        </message>
        <message>
            <source>已折叠</source>
            <translation>Collapsed</translation>
        </message>
        <message>
            <source>将已关联项改用…</source>
            <translation>Switch Associated Types to…</translation>
        </message>
        <message>
            <source>应用推荐</source>
            <translation>Apply Recommendation</translation>
        </message>
        <message>
            <source>补齐关联</source>
            <translation>Complete Association</translation>
        </message>
        <message>
            <source>关联整组</source>
            <translation>Associate Group</translation>
        </message>
        <message>
            <source>当前构建缺少格式清单或目标应用，请使用完整安装的 QOLMA。</source>
            <translation>This build lacks the format list or the target application. Use a fully installed QOLMA.</translation>
        </message>
        <message>
            <source>正在读取默认应用…</source>
            <translation>Reading default applications…</translation>
        </message>
        <message>
            <source>刷新</source>
            <translation>Refresh</translation>
        </message>
        <message>
            <source>关联 %@</source>
            <translation>Associate %@</translation>
        </message>
        <message>
            <source>常用格式</source>
            <translation>Common Formats</translation>
        </message>
        <message>
            <source>ZIP</source>
            <translation>ZIP</translation>
        </message>
        <message>
            <source>7-Zip</source>
            <translation>7-Zip</translation>
        </message>
        <message>
            <source>RAR</source>
            <translation>RAR</translation>
        </message>
        <message>
            <source>TAR 压缩包</source>
            <translation>TAR Archives</translation>
        </message>
        <message>
            <source>更多格式</source>
            <translation>More Formats</translation>
        </message>
        <message>
            <source>单个压缩文件</source>
            <translation>Single Compressed Files</translation>
        </message>
        <message>
            <source>光盘与磁盘映像</source>
            <translation>Disc and Disk Images</translation>
        </message>
        <message>
            <source>Java 与 Android</source>
            <translation>Java and Android</translation>
        </message>
        <message>
            <source>其他格式</source>
            <translation>Other Formats</translation>
        </message>
        <message>
            <source>分卷</source>
            <translation>Volumes</translation>
        </message>
        <message>
            <source>7z 分卷</source>
            <translation>7z Volumes</translation>
        </message>
        <message>
            <source>数字分卷</source>
            <translation>Numbered Volumes</translation>
        </message>
        <message>
            <source>旧式分卷</source>
            <translation>Old-Style Volumes</translation>
        </message>
        <message>
            <source>文件盒：拖入文件，集中处理</source>
            <translation>File Box: drop files here to handle them together</translation>
        </message>
        <message>
            <source>启用文件盒？</source>
            <translation>Turn on the File Box?</translation>
        </message>
        <message>
            <source>启用后，所选文件将作为引用加入文件盒。</source>
            <translation>Once it is on, the selected files are added to the File Box as references.</translation>
        </message>
        <message>
            <source>启用并加入</source>
            <translation>Turn On and Add</translation>
        </message>
        <message>
            <source>部分文件未能打包</source>
            <translation>Some files could not be compressed</translation>
        </message>
        <message>
            <source>淡紫</source>
            <translation>Lavender</translation>
        </message>
        <message>
            <source>蓝色</source>
            <translation>Blue</translation>
        </message>
        <message>
            <source>粉色</source>
            <translation>Pink</translation>
        </message>
        <message>
            <source>红色</source>
            <translation>Red</translation>
        </message>
        <message>
            <source>橙色</source>
            <translation>Orange</translation>
        </message>
        <message>
            <source>黄色</source>
            <translation>Yellow</translation>
        </message>
        <message>
            <source>绿色</source>
            <translation>Green</translation>
        </message>
        <message>
            <source>灰色</source>
            <translation>Gray</translation>
        </message>
        <message>
            <source>打开 QOLMA</source>
            <translation>Open QOLMA</translation>
        </message>
        <message>
            <source>退出</source>
            <translation>Quit</translation>
        </message>
        <message>
            <source>保持置顶</source>
            <translation>Keep on Top</translation>
        </message>
        <message>
            <source>添加文件</source>
            <translation>Add Files</translation>
        </message>
        <message>
            <source>拖入文件，集中处理</source>
            <translation>Drop files here to handle them together</translation>
        </message>
        <message>
            <source>保存到…</source>
            <translation>Save To…</translation>
        </message>
        <message>
            <source>压缩</source>
            <translation>Compress</translation>
        </message>
        <message>
            <source>快速压缩</source>
            <translation>Quick Compress</translation>
        </message>
        <message>
            <source>收集到文件夹</source>
            <translation>Collect into a Folder</translation>
        </message>
        <message>
            <source>为每个文件创建单独压缩包</source>
            <translation>One Archive per File</translation>
        </message>
        <message>
            <source>从文件盒移除</source>
            <translation>Remove from File Box</translation>
        </message>
        <message>
            <source>%lld 秒</source>
            <translation>%lld s</translation>
        </message>
        <message>
            <source>%lld%%</source>
            <translation>%lld%%</translation>
        </message>
        <message>
            <source>重新登记文件管理器服务</source>
            <translation>Register the File Manager Service Again</translation>
        </message>
        <message>
            <source>启用文件盒</source>
            <translation>Turn On File Box</translation>
        </message>
        <message>
            <source>显示菜单栏图标，并允许向文件盒拖入文件。</source>
            <translation>Shows the tray icon and lets you drop files into the File Box.</translation>
        </message>
        <message>
            <source>闲置后自动收起</source>
            <translation>Close When Idle</translation>
        </message>
        <message>
            <source>1 秒</source>
            <translation>1 s</translation>
        </message>
        <message>
            <source>6 秒</source>
            <translation>6 s</translation>
        </message>
        <message>
            <source>使用图钉可让文件盒保持显示；拖放和处理文件时会暂停计时。</source>
            <translation>Pin the File Box to keep it open; the timer pauses while you drop or process files.</translation>
        </message>
        <message>
            <source>文件盒外观预览</source>
            <translation>File Box appearance preview</translation>
        </message>
        <message>
            <source>外观</source>
            <translation>Appearance</translation>
        </message>
        <message>
            <source>颜色</source>
            <translation>Color</translation>
        </message>
        <message>
            <source>色彩浓度</source>
            <translation>Color Strength</translation>
        </message>
        <message>
            <source>其他应用…</source>
            <translation>Other Application…</translation>
        </message>
        <message>
            <source>编辑包内文件？</source>
            <translation>Edit the File Inside the Archive?</translation>
        </message>
        <message>
            <source>保存会写回 </source>
            <translation>Saving writes it back into </translation>
        </message>
        <message>
            <source>，可能影响程序运行或签名。</source>
            <translation>, which may affect how the program runs or its signature.</translation>
        </message>
        <message>
            <source>无法打开编辑副本</source>
            <translation>Can't Open the Edit Copy</translation>
        </message>
        <message>
            <source>选择编辑应用</source>
            <translation>Choose an Application for Editing</translation>
        </message>
        <message>
            <source>无法保存编辑</source>
            <translation>Can't Save the Edit</translation>
        </message>
        <message>
            <source>核对包内版本</source>
            <translation>Checking the Version in the Archive</translation>
        </message>
        <message>
            <source>读取期间压缩包已更新。</source>
            <translation>The archive was updated while it was being read.</translation>
        </message>
        <message>
            <source>重新打开包内版本</source>
            <translation>Reopen the Version in the Archive</translation>
        </message>
        <message>
            <source>写回包内文件</source>
            <translation>Writing Back into the Archive</translation>
        </message>
        <message>
            <source>压缩包已更新</source>
            <translation>The Archive Has Been Updated</translation>
        </message>
        <message>
            <source>同时保留</source>
            <translation>Keep Both</translation>
        </message>
        <message>
            <source>应用到新版本</source>
            <translation>Apply to the New Version</translation>
        </message>
        <message>
            <source>取消本次回写</source>
            <translation>Cancel This Write-Back</translation>
        </message>
        <message>
            <source>写回失败，编辑副本已保留</source>
            <translation>Write-Back Failed; the Edit Copy Was Kept</translation>
        </message>
        <message>
            <source>版本 %@（%@）</source>
            <translation>Version %@ (%@)</translation>
        </message>
        <message>
            <source>保存修改</source>
            <translation>Save Changes</translation>
        </message>
        <message>
            <source>放弃更改并退出</source>
            <translation>Discard Changes and Quit</translation>
        </message>
        <message>
            <source>还有正在进行的归档任务</source>
            <translation>Archive tasks are still running</translation>
        </message>
        <message>
            <source>取消任务并退出</source>
            <translation>Cancel Tasks and Quit</translation>
        </message>
        <message>
            <source>此版本由系统的软件包管理器更新。</source>
            <translation>This version is updated by the system's package manager.</translation>
        </message>
        <message>
            <source>无法检查更新</source>
            <translation>Can't Check for Updates</translation>
        </message>
        <message>
            <source>QOLMA %@ 已准备好安装</source>
            <translation>QOLMA %@ is ready to install</translation>
        </message>
        <message>
            <source>退出 QOLMA 时会自动安装。你也可以现在安装并重新打开。</source>
            <translation>It will be installed automatically when you quit QOLMA. You can also install it now and reopen.</translation>
        </message>
        <message>
            <source>现在安装并重新打开</source>
            <translation>Install Now and Reopen</translation>
        </message>
        <message>
            <source>稍后</source>
            <translation>Later</translation>
        </message>
        <message>
            <source>按包</source>
            <translation>By Package</translation>
        </message>
        <message>
            <source>树形</source>
            <translation>Tree</translation>
        </message>
        <message>
            <source>关于 QOLMA</source>
            <translation>About QOLMA</translation>
        </message>
        <message>
            <source>检查更新…</source>
            <translation>Check for Updates…</translation>
        </message>
        <message>
            <source>退出 QOLMA</source>
            <translation>Quit QOLMA</translation>
        </message>
        <message>
            <source>全部关闭</source>
            <translation>Close All</translation>
        </message>
        <message>
            <source>重做</source>
            <translation>Redo</translation>
        </message>
        <message>
            <source>剪切</source>
            <translation>Cut</translation>
        </message>
        <message>
            <source>全选</source>
            <translation>Select All</translation>
        </message>
        <message>
            <source>压缩包</source>
            <translation>Archive</translation>
        </message>
        <message>
            <source>预览所选项目</source>
            <translation>Preview Selected Item</translation>
        </message>
        <message>
            <source>解压所选项目…</source>
            <translation>Extract Selected Items…</translation>
        </message>
        <message>
            <source>删除所选项目</source>
            <translation>Delete Selected Items</translation>
        </message>
        <message>
            <source>显示</source>
            <translation>View</translation>
        </message>
        <message>
            <source>窗口</source>
            <translation>Window</translation>
        </message>
        <message>
            <source>前置全部窗口</source>
            <translation>Bring All to Front</translation>
        </message>
        <message>
            <source>帮助</source>
            <translation>Help</translation>
        </message>
        <message>
            <source>Orvane 官网功能说明</source>
            <translation>Orvane Feature Guide</translation>
        </message>
        <message>
            <source>切换到文件视图</source>
            <translation>Switch to File View</translation>
        </message>
        <message>
            <source>没有匹配的项目</source>
            <translation>No Matching Items</translation>
        </message>
        <message>
            <source>只读预览</source>
            <translation>Read-Only Preview</translation>
        </message>
        <message>
            <source>显示或隐藏详情</source>
            <translation>Show or Hide Details</translation>
        </message>
        <message>
            <source>返回上层</source>
            <translation>Back</translation>
        </message>
        <message>
            <source>搜索类、方法、包、插件类型或配置</source>
            <translation>Search classes, methods, packages, plug-in types or configuration</translation>
        </message>
        <message>
            <source>清除搜索</source>
            <translation>Clear Search</translation>
        </message>
        <message>
            <source>正在读取类结构…</source>
            <translation>Reading class structure…</translation>
        </message>
        <message>
            <source>匹配 %lld 项</source>
            <translation>%lld matches</translation>
        </message>
        <message>
            <source>%lld 个类与接口 · %lld 个依赖</source>
            <translation>%lld classes and interfaces · %lld dependencies</translation>
        </message>
        <message>
            <source>JAR 概览</source>
            <translation>JAR Overview</translation>
        </message>
        <message>
            <source>%lld 个类未纳入索引，可单独尝试预览。</source>
            <translation>%lld classes were not indexed; you can still try to preview them one by one.</translation>
        </message>
        <message>
            <source>查看反编译代码</source>
            <translation>View Decompiled Code</translation>
        </message>
        <message>
            <source>浏览依赖</source>
            <translation>Browse Dependency</translation>
        </message>
        <message>
            <source>查看全文</source>
            <translation>View Full Text</translation>
        </message>
        <message>
            <source>复制完整类名</source>
            <translation>Copy Full Class Name</translation>
        </message>
        <message>
            <source>识别依据</source>
            <translation>Recognised By</translation>
        </message>
        <message>
            <source>Java 视图</source>
            <translation>Java View</translation>
        </message>
        <message>
            <source>文件视图</source>
            <translation>File View</translation>
        </message>
        <message>
            <source>在当前文件中查找</source>
            <translation>Find in This File</translation>
        </message>
        <message>
            <source>下一处</source>
            <translation>Next</translation>
        </message>
        <message>
            <source>复制全文</source>
            <translation>Copy All</translation>
        </message>
        <message>
            <source>反编译 · 只读</source>
            <translation>Decompiled · Read-Only</translation>
        </message>
        <message>
            <source>导出 .java</source>
            <translation>Export .java</translation>
        </message>
        <message>
            <source>Java %@ · %@</source>
            <translation>Java %@ · %@</translation>
        </message>
        <message>
            <source>相关类</source>
            <translation>Related Classes</translation>
        </message>
        <message>
            <source>上一页</source>
            <translation>Previous Page</translation>
        </message>
        <message>
            <source>返回列表</source>
            <translation>Back to List</translation>
        </message>
        <message>
            <source>隐藏敏感值</source>
            <translation>Hide Sensitive Values</translation>
        </message>
        <message>
            <source>显示敏感值</source>
            <translation>Show Sensitive Values</translation>
        </message>
        <message>
            <source>原文</source>
            <translation>Original</translation>
        </message>
        <message>
            <source>格式化</source>
            <translation>Formatted</translation>
        </message>
        <message>
            <source>正在反编译…</source>
            <translation>Decompiling…</translation>
        </message>
        <message>
            <source>正在读取…</source>
            <translation>Reading…</translation>
        </message>
        <message>
            <source>导出失败</source>
            <translation>Export Failed</translation>
        </message>
        <message>
            <source>浏览压缩包</source>
            <translation>Browse Archive</translation>
        </message>
        <message>
            <source>安装应用</source>
            <translation>Install App</translation>
        </message>
        <message>
            <source>打开应用</source>
            <translation>Open App</translation>
        </message>
        <message>
            <source>安装字体</source>
            <translation>Install Font</translation>
        </message>
        <message>
            <source>打开安装包</source>
            <translation>Open Installer</translation>
        </message>
        <message>
            <source>解压到文件盒</source>
            <translation>Extract to File Box</translation>
        </message>
        <message>
            <source>安装完成</source>
            <translation>Installation Complete</translation>
        </message>
        <message>
            <source>此文件不是可用的字体文件。</source>
            <translation>This file is not a usable font file.</translation>
        </message>
        <message>
            <source>安装到此处</source>
            <translation>Install Here</translation>
        </message>
        <message>
            <source>安装</source>
            <translation>Install</translation>
        </message>
        <message>
            <source>打开应用？</source>
            <translation>Open the app?</translation>
        </message>
        <message>
            <source>安装应用？</source>
            <translation>Install the app?</translation>
        </message>
        <message>
            <source>每次均询问</source>
            <translation>Ask Every Time</translation>
        </message>
        <message>
            <source>始终保留文件</source>
            <translation>Always Keep</translation>
        </message>
        <message>
            <source>始终移入回收站</source>
            <translation>Always Trash</translation>
        </message>
        <message>
            <source>安装应用（.app）</source>
            <translation>Install Apps (.app)</translation>
        </message>
        <message>
            <source>快捷安装</source>
            <translation>Quick Install</translation>
        </message>
        <message>
            <source>确认后安装到个人应用程序文件夹（~/Applications），无需每次选择位置。</source>
            <translation>After you confirm, apps are installed into your personal Applications folder (~/Applications) without choosing a location each time.</translation>
        </message>
        <message>
            <source>如何处理压缩包</source>
            <translation>What to Do with the Archive</translation>
        </message>
        <message>
            <source>安装成功后，保留原压缩包或将其移到回收站。</source>
            <translation>After a successful installation, keep the archive or move it to the Trash.</translation>
        </message>
        <message>
            <source>安装后关闭窗口</source>
            <translation>Close the Window after Installing</translation>
        </message>
        <message>
            <source>仅关闭当前压缩包窗口，不影响其他窗口。</source>
            <translation>Only the window of this archive closes; other windows stay open.</translation>
        </message>
        <message>
            <source>示例文件</source>
            <translation>Sample file</translation>
        </message>
        <message>
            <source>示例.app</source>
            <translation>Sample.app</translation>
        </message>
        <message>
            <source>风景.jpg</source>
            <translation>Landscape.jpg</translation>
        </message>
        <message>
            <source>圆体.otf</source>
            <translation>Rounded.otf</translation>
        </message>
        <message>
            <source>快速解压会将选中的文件解压到默认位置。</source>
            <translation>Quick Extract extracts the selected files to the default location.</translation>
        </message>
        <message>
            <source>打开文件会使用此电脑上的默认应用。</source>
            <translation>Open File uses the default app on this computer.</translation>
        </message>
        <message>
            <source>预览可直接查看压缩包中的文件内容。</source>
            <translation>Preview shows the contents of a file in the archive directly.</translation>
        </message>
        <message>
            <source>安装应用前会先询问你。快捷安装可以跳过选择文件夹这一步。</source>
            <translation>You are asked before an app is installed. Quick Install skips choosing a folder.</translation>
        </message>
        <message>
            <source>打开应用会在确认后运行该应用，无需安装。</source>
            <translation>Open App runs the app after you confirm, without installing it.</translation>
        </message>
        <message>
            <source>确认后，字体会安装到当前用户的字体库。</source>
            <translation>After you confirm, the font is installed into your own fonts.</translation>
        </message>
        <message>
            <source>点按右侧按钮查看说明，示例不会操作实际文件。</source>
            <translation>Click a button on the right to see what it does. The example touches no real file.</translation>
        </message>
        <message>
            <source>使用示例</source>
            <translation>Example</translation>
        </message>
        <message>
            <source>按住 Shift 键，再双击压缩包，即可临时浏览。</source>
            <translation>Hold Shift while double-clicking an archive to browse it this once.</translation>
        </message>
        <message>
            <source>按住 Shift 键，再双击压缩包，即可临时快速解压到所在文件夹。</source>
            <translation>Hold Shift while double-clicking an archive to quickly extract it into its folder this once.</translation>
        </message>
        <message>
            <source>每次询问</source>
            <translation>Ask Every Time</translation>
        </message>
        <message>
            <source>打开压缩包</source>
            <translation>Opening Archives</translation>
        </message>
        <message>
            <source>双击时快速解压</source>
            <translation>Quick Extract on Double-Click</translation>
        </message>
        <message>
            <source>开启此选项后，双击压缩包会将它立刻解压到所在文件夹，跳过浏览步骤。</source>
            <translation>When on, double-clicking an archive extracts it into its folder at once, without browsing it first.</translation>
        </message>
        <message>
            <source>DMG、ISO 等格式不受此设置影响，始终以浏览方式打开。</source>
            <translation>DMG, ISO and similar formats are not affected and always open for browsing.</translation>
        </message>
        <message>
            <source>解压完成后</source>
            <translation>After Extraction</translation>
        </message>
        <message>
            <source>自动选中解压结果</source>
            <translation>Select the Extracted Items</translation>
        </message>
        <message>
            <source>解压完成后在文件管理器中显示输出位置，并选中解压结果。</source>
            <translation>After extracting, show the output location in the file manager with the results selected.</translation>
        </message>
        <message>
            <source>全部解压完成后，选择保留或移入回收站</source>
            <translation>After extracting everything, keep the archive or move it to the Trash</translation>
        </message>
        <message>
            <source>自动关闭压缩包</source>
            <translation>Close the Archive Automatically</translation>
        </message>
        <message>
            <source>全部解压完成并保留压缩包后，自动关闭窗口</source>
            <translation>Close the window after extracting everything when the archive is kept</translation>
        </message>
        <message>
            <source>内容过滤</source>
            <translation>Content Filtering</translation>
        </message>
        <message>
            <source>自动排除系统辅助文件</source>
            <translation>Leave Out System Helper Files</translation>
        </message>
        <message>
            <source>过滤 macOS、Windows 生成的辅助文件</source>
            <translation>Filters out helper files made by macOS and Windows</translation>
        </message>
        <message>
            <source>自动过滤 DMG 安装辅助文件</source>
            <translation>Filter DMG Installer Helper Files</translation>
        </message>
        <message>
            <source>过滤隐藏布局文件与 Applications 替身</source>
            <translation>Filters out hidden layout files and the Applications alias</translation>
        </message>
        <message>
            <source>明确选中的项目、用户隐藏文件和应用包内容都会保留。</source>
            <translation>Explicitly selected items, files the user hid and the contents of app bundles are always kept.</translation>
        </message>
        <message>
            <source>默认视图</source>
            <translation>Default View</translation>
        </message>
        <message>
            <source>Linux 桌面不提供此材质</source>
            <translation>Not offered by the Linux desktop</translation>
        </message>
        <message>
            <source>使用 Liquid Glass 材质</source>
            <translation>Use the Liquid Glass Material</translation>
        </message>
        <message>
            <source>关闭后使用经典毛玻璃材质，即时应用于精简窗口</source>
            <translation>When off, the classic frosted material is used; applies to the compact window at once</translation>
        </message>
        <message>
            <source>使用彩色窗口控制按钮</source>
            <translation>Colored Window Controls</translation>
        </message>
        <message>
            <source>关闭后按钮恢复未着色外观，置顶时仍保留淡蓝色按钮和圆环</source>
            <translation>When off, the buttons are uncolored; a pinned window still keeps the light blue button and ring</translation>
        </message>
        <message>
            <source>交换控制按钮和标题位置</source>
            <translation>Swap Controls and Title</translation>
        </message>
        <message>
            <source>开启后，控制按钮与任务提示显示在左上角，文件标题显示在左下角。</source>
            <translation>When on, the controls and task hints sit at the top left and the file title at the bottom left.</translation>
        </message>
        <message>
            <source>压缩包所在文件夹</source>
            <translation>The Archive’s Folder</translation>
        </message>
        <message>
            <source>下载文件夹</source>
            <translation>Downloads Folder</translation>
        </message>
        <message>
            <source>快速解压到</source>
            <translation>Quick extract to</translation>
        </message>
        <message>
            <source>自定义文件夹</source>
            <translation>Custom Folder</translation>
        </message>
        <message>
            <source>选择文件夹…</source>
            <translation>Choose Folder…</translation>
        </message>
        <message>
            <source>选择解压位置…</source>
            <translation>Choose Where to Extract…</translation>
        </message>
        <message>
            <source>密码本</source>
            <translation>Password Book</translation>
        </message>
        <message>
            <source>高级</source>
            <translation>Advanced</translation>
        </message>
        <message>
            <source>关于</source>
            <translation>About</translation>
        </message>
        <message>
            <source>本机版本</source>
            <translation>Version</translation>
        </message>
        <message>
            <source>恢复默认设置？</source>
            <translation>Restore Default Settings?</translation>
        </message>
        <message>
            <source>通用、压缩和解压将恢复初始设置。文件管理器的默认打开方式由系统单独管理。</source>
            <translation>General, compression and extraction settings return to their initial values. The file manager’s default apps are managed separately by the system.</translation>
        </message>
        <message>
            <source>恢复默认设置</source>
            <translation>Restore Default Settings</translation>
        </message>
        <message>
            <source>尚未检查更新</source>
            <translation>Not checked for updates yet</translation>
        </message>
        <message>
            <source>上次检查：%@</source>
            <translation>Last checked: %@</translation>
        </message>
        <message>
            <source>未能登记文件管理器服务（%lld）</source>
            <translation>Could not register the file manager service (%lld)</translation>
        </message>
        <message>
            <source>已启用 QOLMA 文件管理器扩展。请重新右键点按文件。</source>
            <translation>The QOLMA file manager extension is enabled. Right-click the files again.</translation>
        </message>
        <message>
            <source>请在文件管理器的设置中开启 QOLMA 右键菜单，再重新右键点按文件。</source>
            <translation>Turn on the QOLMA context menu in the file manager's settings, then right-click the files again.</translation>
        </message>
        <message>
            <source>检查频率</source>
            <translation>Check frequency</translation>
        </message>
        <message>
            <source>查看开源许可</source>
            <translation>Open-Source Licenses</translation>
        </message>
        <message>
            <source>检查更新</source>
            <translation>Check for Updates</translation>
        </message>
        <message>
            <source>当前版本</source>
            <translation>Current version</translation>
        </message>
        <message>
            <source>自动检查更新</source>
            <translation>Check for updates automatically</translation>
        </message>
        <message>
            <source>自动安装更新</source>
            <translation>Install updates automatically</translation>
        </message>
        <message>
            <source>在后台下载更新，退出 QOLMA 时安装。更新就绪后，如果连续 3 天未退出，会提醒你安装。</source>
            <translation>Download updates in the background and install them when QOLMA quits. If QOLMA has not quit for 3 days after an update is ready, you are reminded to install it.</translation>
        </message>
        <message>
            <source>导出本地诊断…</source>
            <translation>Export Local Diagnostics…</translation>
        </message>
        <message>
            <source>支持与反馈</source>
            <translation>Support and feedback</translation>
        </message>
        <message>
            <source>文件管理器扩展</source>
            <translation>File Manager Extension</translation>
        </message>
        <message>
            <source>在移动存储中开启右键菜单</source>
            <translation>Context menu on removable storage</translation>
        </message>
        <message>
            <source>开启移动存储监听？</source>
            <translation>Watch removable storage?</translation>
        </message>
        <message>
            <source>开启后，文件管理器扩展将收到移动存储的选中项目。</source>
            <translation>When on, the file manager extension receives the items selected on removable storage.</translation>
        </message>
        <message>
            <source>开启监听</source>
            <translation>Watch</translation>
        </message>
        <message>
            <source>为外接硬盘、U盘等移动存储中的文件提供文件管理器右键菜单</source>
            <translation>Offer the file manager context menu for files on external disks, USB sticks and other removable storage</translation>
        </message>
        <message>
            <source>修复文件管理器菜单项</source>
            <translation>Repair File Manager Menu</translation>
        </message>
        <message>
            <source>修复文件管理器菜单项？</source>
            <translation>Repair the file manager menu?</translation>
        </message>
        <message>
            <source>重新登记 QOLMA 的服务，并启用它的文件管理器右键菜单扩展。</source>
            <translation>Registers QOLMA's services again and enables its file manager context menu extension.</translation>
        </message>
        <message>
            <source>文件管理器右键菜单</source>
            <translation>File manager context menu</translation>
        </message>
        <message>
            <source>如果文件管理器右键菜单中没有 QOLMA，可以尝试修复。</source>
            <translation>If QOLMA is missing from the file manager's context menu, try a repair.</translation>
        </message>
        <message>
            <source>管理扩展…</source>
            <translation>Manage Extensions…</translation>
        </message>
        <message>
            <source>每天</source>
            <translation>Daily</translation>
        </message>
        <message>
            <source>每 %d 天</source>
            <translation>Every %d days</translation>
        </message>
        <message>
            <source>应用生命周期</source>
            <translation>App Lifecycle</translation>
        </message>
        <message>
            <source>空闲时自动退出</source>
            <translation>Quit When Idle</translation>
        </message>
        <message>
            <source>关闭所有窗口且任务结束后，自动退出应用。</source>
            <translation>Quit the app automatically once every window is closed and all tasks have finished.</translation>
        </message>
        <message>
            <source>存储空间</source>
            <translation>Storage</translation>
        </message>
        <message>
            <source>闲置临时文件</source>
            <translation>Idle Temporary Files</translation>
        </message>
        <message>
            <source>可清理的诊断日志</source>
            <translation>Removable Diagnostic Logs</translation>
        </message>
        <message>
            <source>自动保留 7 天，可提前清理 3 天前的日志。</source>
            <translation>Kept for 7 days; logs older than 3 days can be removed early.</translation>
        </message>
        <message>
            <source>编辑与恢复文件</source>
            <translation>Edit and Recovery Files</translation>
        </message>
        <message>
            <source>保留修改和待保存内容，清理时跳过。</source>
            <translation>Keeps changes and content waiting to be saved; skipped when cleaning.</translation>
        </message>
        <message>
            <source>在文件管理器中查看</source>
            <translation>Show in File Manager</translation>
        </message>
        <message>
            <source>可安全释放</source>
            <translation>Safe to Free</translation>
        </message>
        <message>
            <source>立即清理</source>
            <translation>Clean Up Now</translation>
        </message>
        <message>
            <source>清理完成</source>
            <translation>Cleanup finished</translation>
        </message>
        <message>
            <source>维护</source>
            <translation>Maintenance</translation>
        </message>
        <message>
            <source>恢复所有设置</source>
            <translation>Restore All Settings</translation>
        </message>
        <message>
            <source>恢复设置不会改变文件管理器中的格式关联</source>
            <translation>Restoring settings does not change the file associations of the file manager</translation>
        </message>
        <message>
            <source>恢复默认值</source>
            <translation>Restore Defaults</translation>
        </message>
        <message>
            <source>无法导出诊断</source>
            <translation>Couldn't Export Diagnostics</translation>
        </message>
        <message>
            <source>全部可用（%lld）</source>
            <translation>All available (%lld)</translation>
        </message>
        <message>
            <source>启动</source>
            <translation>Startup</translation>
        </message>
        <message>
            <source>开机自动启动 QOLMA</source>
            <translation>Start QOLMA at login</translation>
        </message>
        <message>
            <source>浅色</source>
            <translation>Light</translation>
        </message>
        <message>
            <source>深色</source>
            <translation>Dark</translation>
        </message>
        <message>
            <source>自动</source>
            <translation>Automatic</translation>
        </message>
        <message>
            <source>语言</source>
            <translation>Language</translation>
        </message>
        <message>
            <source>跟随系统</source>
            <translation>Follow system</translation>
        </message>
        <message>
            <source>应用语言</source>
            <translation>App language</translation>
        </message>
        <message>
            <source>跟随系统语言，或为 QOLMA 单独指定语言。</source>
            <translation>Follow the system language, or choose a language for QOLMA alone.</translation>
        </message>
        <message>
            <source>重新启动 QOLMA 后，语言设置将生效。</source>
            <translation>The language setting takes effect after QOLMA restarts.</translation>
        </message>
        <message>
            <source>进度窗口</source>
            <translation>Progress window</translation>
        </message>
        <message>
            <source>进度窗口保持置顶</source>
            <translation>Keep progress window on top</translation>
        </message>
        <message>
            <source>浏览</source>
            <translation>Browsing</translation>
        </message>
        <message>
            <source>仅保存在本机，关闭时清除记录。</source>
            <translation>Kept on this computer only; turning it off clears the list.</translation>
        </message>
        <message>
            <source>主界面默认视图</source>
            <translation>Main window default view</translation>
        </message>
        <message>
            <source>双击包内文件</source>
            <translation>Double-click a file in an archive</translation>
        </message>
        <message>
            <source>快速预览</source>
            <translation>Quick Look</translation>
        </message>
        <message>
            <source>使用默认应用打开</source>
            <translation>Open with default app</translation>
        </message>
        <message>
            <source>适用于完整窗口和精简窗口中的普通文件</source>
            <translation>Applies to ordinary files in the full and compact windows</translation>
        </message>
        <message>
            <source>显示辅助项目</source>
            <translation>Show auxiliary items</translation>
        </message>
        <message>
            <source>显示通常隐藏的系统辅助文件</source>
            <translation>Show system helper files that are usually hidden</translation>
        </message>
        <message>
            <source>打开 DMG 时跳过校验</source>
            <translation>Skip verification when opening DMG</translation>
        </message>
        <message>
            <source>可能缩短较大 DMG 的打开时间</source>
            <translation>May shorten the opening of large DMG files</translation>
        </message>
        <message>
            <source>关闭并清除最近记录？</source>
            <translation>Turn off and clear recent archives?</translation>
        </message>
        <message>
            <source>关闭并清除</source>
            <translation>Turn Off and Clear</translation>
        </message>
        <message>
            <source>开启悬浮预览</source>
            <translation>Turn on hover preview</translation>
        </message>
        <message>
            <source>鼠标停留时显示文件预览</source>
            <translation>Show a file preview while the pointer rests on it</translation>
        </message>
        <message>
            <source>在悬浮预览中播放视频</source>
            <translation>Play videos in hover preview</translation>
        </message>
        <message>
            <source>支持 MP4、MOV、M4V 等格式，部分编码或文件无法预览</source>
            <translation>Supports MP4, MOV, M4V and similar formats; some codecs or files cannot be previewed</translation>
        </message>
        <message>
            <source>可预览音视频大小上限</source>
            <translation>Largest audio or video to preview</translation>
        </message>
        <message>
            <source>视频默认静音</source>
            <translation>Mute videos by default</translation>
        </message>
        <message>
            <source>默认静音，关闭后播放视频声音</source>
            <translation>Muted by default; turn off to hear video sound</translation>
        </message>
        <message>
            <source>自动播放音频</source>
            <translation>Play audio automatically</translation>
        </message>
        <message>
            <source>悬停后自动播放音频，关闭后点击播放按钮开始试听</source>
            <translation>Audio plays on hover; when off, click the play button to listen</translation>
        </message>
        <message>
            <source>密码输入</source>
            <translation>Password entry</translation>
        </message>
        <message>
            <source>默认显示密码</source>
            <translation>Show passwords by default</translation>
        </message>
        <message>
            <source>可随时点击眼睛按钮隐藏</source>
            <translation>Click the eye button at any time to hide it</translation>
        </message>
        <message>
            <source>处理器使用</source>
            <translation>Processor use</translation>
        </message>
        <message>
            <source>最大可用核心数</source>
            <translation>Maximum cores</translation>
        </message>
        <message>
            <source>设置归档任务最多可使用的处理器核心数量。</source>
            <translation>The most processor cores archive tasks may use.</translation>
        </message>
        <message>
            <source>请输入文件名或匹配规则，不包含路径。</source>
            <translation>Enter a file name or a pattern, without a path.</translation>
        </message>
        <message>
            <source>请输入有效后缀。</source>
            <translation>Enter a valid suffix.</translation>
        </message>
        <message>
            <source>这条规则已存在。</source>
            <translation>This rule already exists.</translation>
        </message>
        <message>
            <source>没有可新增的文件名称或后缀。</source>
            <translation>No new file names or suffixes to add.</translation>
        </message>
        <message>
            <source>恢复默认压缩设置</source>
            <translation>Restore Default Compression Settings</translation>
        </message>
        <message>
            <source>默认用途、格式与压缩强度</source>
            <translation>Default Purpose, Format and Strength</translation>
        </message>
        <message>
            <source>修改仅应用于当前选中的用途</source>
            <translation>Changes apply only to the selected purpose</translation>
        </message>
        <message>
            <source>默认压缩格式</source>
            <translation>Default format</translation>
        </message>
        <message>
            <source>默认压缩强度</source>
            <translation>Default compression strength</translation>
        </message>
        <message>
            <source>默认创建分卷压缩包</source>
            <translation>Split new archives by default</translation>
        </message>
        <message>
            <source>新建压缩包时自动启用分卷</source>
            <translation>Turn on volumes when creating an archive</translation>
        </message>
        <message>
            <source>管理排除项</source>
            <translation>Manage Exclusions</translation>
        </message>
        <message>
            <source>排除项目</source>
            <translation>Excluded items</translation>
        </message>
        <message>
            <source>选择新建压缩包时要跳过的文件和文件夹。</source>
            <translation>Choose the files and folders that new archives leave out.</translation>
        </message>
        <message>
            <source>从拖入的文件添加排除项</source>
            <translation>Add Exclusions from Dropped Files</translation>
        </message>
        <message>
            <source>勾选要添加的完整名称或后缀。</source>
            <translation>Tick the full names or suffixes to add.</translation>
        </message>
        <message>
            <source>后缀</source>
            <translation>Suffix</translation>
        </message>
        <message>
            <source>完整名称</source>
            <translation>Full name</translation>
        </message>
        <message>
            <source>添加所选规则</source>
            <translation>Add Selected Rules</translation>
        </message>
        <message>
            <source>匹配方式</source>
            <translation>Match by</translation>
        </message>
        <message>
            <source>将文件拖到这里以添加排除规则</source>
            <translation>Drop files here to add exclusion rules</translation>
        </message>
        <message>
            <source>例如 .log</source>
            <translation>For example .log</translation>
        </message>
        <message>
            <source>例如 build-*.tmp</source>
            <translation>For example build-*.tmp</translation>
        </message>
        <message>
            <source>例如 .DS_Store</source>
            <translation>For example .DS_Store</translation>
        </message>
        <message>
            <source>通配符</source>
            <translation>Pattern</translation>
        </message>
        <message>
            <source>无法移除“%1”：%2</source>
            <translation>Could not remove “%1”: %2</translation>
        </message>
        <message>
            <source>这是文件夹，不是压缩包：</source>
            <translation>This is a folder, not an archive: </translation>
        </message>
        <message>
            <source>这不是压缩包文件：</source>
            <translation>This is not an archive file: </translation>
        </message>
        <message>
            <source>目标磁盘可用空间不足，归档未写入。请释放空间或选择其他磁盘。</source>
            <translation>There is not enough free space on the destination disk, so the archive was not written. Free up space or choose another disk.</translation>
        </message>
        <message>
            <source>临时文件夹所在磁盘的可用空间不足。请释放空间后重试。</source>
            <translation>The disk of the temporary folder is out of free space. Free up space and try again.</translation>
        </message>
        <message>
            <source>目标文件夹不存在：%@</source>
            <translation>The destination folder does not exist: %@</translation>
        </message>
        <message>
            <source>找不到文件：%@</source>
            <translation>File not found: %@</translation>
        </message>
        <message>
            <source>没有权限访问：%@</source>
            <translation>No permission to access: %@</translation>
        </message>
        <message>
            <source>所在磁盘为只读，无法写入：%@</source>
            <translation>The disk is read-only and cannot be written: %@</translation>
        </message>
        <message>
            <source>已有同名文件：%@</source>
            <translation>An item with this name already exists: %@</translation>
        </message>
        <message>
            <source>系统操作失败（%1$@）：%2$@</source>
            <translation>A system operation failed (%1$@): %2$@</translation>
        </message>
        <message>
            <source>这不是压缩包文件：%@</source>
            <translation>This is not an archive file: %@</translation>
        </message>
        <message>
            <source>归档工作进程返回了不匹配的结果。</source>
            <translation>The archive worker returned an unexpected result.</translation>
        </message>
        <message>
            <source>归档工作进程异常退出。</source>
            <translation>The archive worker quit unexpectedly.</translation>
        </message>
        <message>
            <source>无法启动归档工作进程：%@</source>
            <translation>Could not start the archive worker: %@</translation>
        </message>
        <message>
            <source>不支持此创建格式或未选择文件。</source>
            <translation>This format cannot be created, or no files were chosen.</translation>
        </message>
        <message>
            <source>创建加密 ZIP 需使用可打印 ASCII 口令；7z 支持中文口令。</source>
            <translation>An encrypted ZIP needs a printable ASCII password; 7z accepts any characters.</translation>
        </message>
        <message>
            <source>加密和分卷创建仅支持 ZIP 与 7z。</source>
            <translation>Encryption and volumes are available for ZIP and 7z only.</translation>
        </message>
        <message>
            <source>请输入有效的分卷大小（MB）。</source>
            <translation>Enter a valid volume size (MB).</translation>
        </message>
        <message>
            <source>已有同名归档：%@</source>
            <translation>An archive with this name already exists: %@</translation>
        </message>
        <message>
            <source>归档工具没有生成输出。</source>
            <translation>The archive tool produced no output.</translation>
        </message>
        <message>
            <source>归档已由其他任务修改，请刷新后重试。</source>
            <translation>The archive was changed by another task. Reload it and try again.</translation>
        </message>
        <message>
            <source>无法打开待修改的归档。</source>
            <translation>Could not open the archive to change it.</translation>
        </message>
        <message>
            <source>待编辑的归档无效。</source>
            <translation>The archive to edit is not valid.</translation>
        </message>
        <message>
            <source>原条目不存在、目标已存在，或者目标在原目录内。</source>
            <translation>The item no longer exists, the new name is taken, or the target lies inside the item itself.</translation>
        </message>
        <message>
            <source>待删除的条目已不存在。</source>
            <translation>The item to remove no longer exists.</translation>
        </message>
        <message>
            <source>无法锁定正在编辑的归档。</source>
            <translation>Could not lock the archive being edited.</translation>
        </message>
        <message>
            <source>归档工具未能完成改名，归档未作修改。</source>
            <translation>The archive tool could not finish the rename; the archive is unchanged.</translation>
        </message>
        <message>
            <source>归档工具未能删除全部所选条目，归档未作修改。</source>
            <translation>The archive tool could not remove every chosen item; the archive is unchanged.</translation>
        </message>
        <message>
            <source>此格式支持只读浏览和解压。</source>
            <translation>This format can only be browsed and extracted.</translation>
        </message>
        <message>
            <source>无法保存已验证的新归档：%@</source>
            <translation>Could not save the verified new archive: %@</translation>
        </message>
        <message>
            <source>条目名称为空。</source>
            <translation>The item name is empty.</translation>
        </message>
        <message>
            <source>归档目录或工具输出过大，已停止读取。</source>
            <translation>The archive’s listing or the tool’s output is too large; reading stopped.</translation>
        </message>
        <message>
            <source>无法启动 %1$@: %2$@</source>
            <translation>Could not start %1$@: %2$@</translation>
        </message>
        <message>
            <source>无法创建文件 %1$@：%2$@</source>
            <translation>Could not create the file %1$@: %2$@</translation>
        </message>
        <message>
            <source>%1$@ %2$@：%3$@</source>
            <translation>%1$@ %2$@: %3$@</translation>
        </message>
        <message>
            <source>归档操作失败（%@），请确认格式和口令。</source>
            <translation>The archive operation failed (%@). Check the format and the password.</translation>
        </message>
        <message>
            <source>缺少归档工具 %@。</source>
            <translation>The archive tool %@ is missing.</translation>
        </message>
        <message>
            <source>归档口令须为 4096 字节以内的单行文本。</source>
            <translation>The password must be a single line of at most 4096 bytes.</translation>
        </message>
        <message>
            <source>无法准备归档任务。</source>
            <translation>Could not prepare the archive task.</translation>
        </message>
        <message>
            <source>系统处理超时：%@</source>
            <translation>The system took too long: %@</translation>
        </message>
        <message>
            <source>无法读取解压输出。</source>
            <translation>Could not read the extracted output.</translation>
        </message>
        <message>
            <source>解压输出中断。</source>
            <translation>The extracted output stopped short.</translation>
        </message>
        <message>
            <source>工具输出不是有效的 UTF-8 文本。</source>
            <translation>The tool’s output is not valid UTF-8 text.</translation>
        </message>
        <message>
            <source>准备解压</source>
            <translation>Preparing to extract</translation>
        </message>
        <message>
            <source>归档条目重名：%@</source>
            <translation>The archive has two items named %@</translation>
        </message>
        <message>
            <source>归档中含有无法还原的特殊文件：%@</source>
            <translation>The archive holds a special file that cannot be restored: %@</translation>
        </message>
        <message>
            <source>链接目标过长：%@</source>
            <translation>The link target is too long: %@</translation>
        </message>
        <message>
            <source>链接无效：%@</source>
            <translation>Invalid link: %@</translation>
        </message>
        <message>
            <source>链接指向解压目录外：%@</source>
            <translation>The link points outside the extraction folder: %@</translation>
        </message>
        <message>
            <source>无法还原硬链接：%@</source>
            <translation>Could not restore the hard link: %@</translation>
        </message>
        <message>
            <source>符号链接指向解压目录根。</source>
            <translation>A symbolic link points at the root of the extraction folder.</translation>
        </message>
        <message>
            <source>无法还原符号链接：%@</source>
            <translation>Could not restore the symbolic link: %@</translation>
        </message>
        <message>
            <source>符号链接链超出解压目录。</source>
            <translation>A chain of symbolic links leads outside the extraction folder.</translation>
        </message>
        <message>
            <source>归档包含循环或过长的链接链。</source>
            <translation>The archive contains a looping or overly long chain of links.</translation>
        </message>
        <message>
            <source>选定链接的目标也需要一同解压。</source>
            <translation>The targets of the chosen links must be extracted with them.</translation>
        </message>
        <message>
            <source>所选文件已不存在于归档中。</source>
            <translation>The chosen files are no longer in the archive.</translation>
        </message>
        <message>
            <source>分卷目录不一致。</source>
            <translation>The volumes’ listings do not agree.</translation>
        </message>
        <message>
            <source>分卷条目长度不符。</source>
            <translation>An item’s length differs between the volumes.</translation>
        </message>
        <message>
            <source>分卷目录不完整。</source>
            <translation>The volumes’ listing is incomplete.</translation>
        </message>
        <message>
            <source>所选条目名称为空。</source>
            <translation>A chosen item has an empty name.</translation>
        </message>
        <message>
            <source>归档的条目数、路径长度或目录层数超出安全范围。</source>
            <translation>The archive has too many items, too long paths or too deep folders to be read safely.</translation>
        </message>
        <message>
            <source>展开后的目录结构过大，无法安全载入。</source>
            <translation>The expanded folder tree is too large to load safely.</translation>
        </message>
        <message>
            <source>归档包含不安全的路径：%@</source>
            <translation>The archive contains an unsafe path: %@</translation>
        </message>
        <message>
            <source>归档路径超出目标目录：%@</source>
            <translation>An archive path leads outside the destination folder: %@</translation>
        </message>
        <message>
            <source>缺少分卷入口文件：%@</source>
            <translation>The first volume is missing: %@</translation>
        </message>
        <message>
            <source>文件与文件夹同名：%@。请保留两者或更改名称。</source>
            <translation>A file and a folder share the name %@. Keep both or rename one.</translation>
        </message>
        <message>
            <source>目标路径中有同名文件：%@</source>
            <translation>A file of that name is in the way: %@</translation>
        </message>
        <message>
            <source>归档有重名条目：%@</source>
            <translation>The archive has duplicate items: %@</translation>
        </message>
        <message>
            <source>此版本无法通过 7-Zip 读取 RAR 分卷或加密的 RAR 压缩包。（%@）</source>
            <translation>This version cannot read RAR volumes or encrypted RAR archives through 7-Zip. (%@)</translation>
        </message>
        <message>
            <source>无法打开归档获取详情。</source>
            <translation>Could not open the archive to read its details.</translation>
        </message>
        <message>
            <source>无法读取归档信息。</source>
            <translation>Could not read the archive’s information.</translation>
        </message>
        <message>
            <source>当前归档不支持安全修改注释。</source>
            <translation>This archive’s comment cannot be changed safely.</translation>
        </message>
        <message>
            <source>原归档已变化或无法替换，请重新打开后再试。</source>
            <translation>The archive has changed or cannot be replaced. Open it again and retry.</translation>
        </message>
        <message>
            <source>可为单卷 ZIP 保存最多 65535 个 UTF-8 字节的注释。</source>
            <translation>A single-volume ZIP can keep a comment of at most 65535 UTF-8 bytes.</translation>
        </message>
        <message>
            <source>无法锁定 ZIP。</source>
            <translation>Could not lock the ZIP.</translation>
        </message>
        <message>
            <source>无法核对原文件。</source>
            <translation>Could not check the original file.</translation>
        </message>
        <message>
            <source>验证新注释失败。</source>
            <translation>The new comment could not be verified.</translation>
        </message>
        <message>
            <source>归档展开量异常或条目长度超出范围，已停止解压。请确认来源或只提取所需文件。</source>
            <translation>The archive expands abnormally or an item’s length is out of range; extraction stopped. Check where it came from, or extract only the files you need.</translation>
        </message>
        <message>
            <source>目标磁盘可用空间不足，已停止解压。请释放空间或选择其他磁盘。</source>
            <translation>The destination disk is full; extraction stopped. Free some space or choose another disk.</translation>
        </message>
        <message>
            <source>无法发布 %1$@：%2$@</source>
            <translation>Could not move %1$@ into place: %2$@</translation>
        </message>
        <message>
            <source>校验磁盘映像</source>
            <translation>Verifying the disk image</translation>
        </message>
        <message>
            <source>镜像分区数量超过可处理范围。</source>
            <translation>The image has more partitions than can be handled.</translation>
        </message>
        <message>
            <source>磁盘映像分区数据不完整。</source>
            <translation>A partition of the disk image is incomplete.</translation>
        </message>
        <message>
            <source>未找到可以浏览的镜像文件系统。</source>
            <translation>No file system in the image can be browsed.</translation>
        </message>
        <message>
            <source>镜像链接无效。</source>
            <translation>A link in the image is invalid.</translation>
        </message>
        <message>
            <source>镜像条目长度不符。</source>
            <translation>An item’s length in the image does not match.</translation>
        </message>
        <message>
            <source>无法还原镜像文件属性 %@。</source>
            <translation>Could not restore the image file’s attribute %@.</translation>
        </message>
        <message>
            <source>安装快捷方式与另一项重名。</source>
            <translation>The install shortcut has the same name as another item.</translation>
        </message>
        <message>
            <source>归档读取不完整。</source>
            <translation>The archive could not be read completely.</translation>
        </message>
        <message>
            <source>归档条目不完整或文件名含有不支持的换行。</source>
            <translation>An archive item is incomplete, or a file name holds an unsupported line break.</translation>
        </message>
        <message>
            <source>归档条目缺少名称。</source>
            <translation>An archive item has no name.</translation>
        </message>
        <message>
            <source>归档含有空文件名。</source>
            <translation>The archive contains an empty file name.</translation>
        </message>
        <message>
            <source>无法可靠识别这个归档的文件名。</source>
            <translation>The file names in this archive cannot be read reliably.</translation>
        </message>
        <message>
            <source>此版本无法通过 7-Zip 读取 RAR 分卷或加密的 RAR 压缩包。</source>
            <translation>This version cannot read RAR volumes or encrypted RAR archives through 7-Zip.</translation>
        </message>
        <message>
            <source>归档条目长度不符：%@</source>
            <translation>An archive item’s length does not match: %@</translation>
        </message>
        <message>
            <source>无法读取分卷 %1$@：%2$@</source>
            <translation>Could not read the volume %1$@: %2$@</translation>
        </message>
        <message>
            <source>无法读取 %@。</source>
            <translation>Could not read %@.</translation>
        </message>
        <message>
            <source>压缩包中已有同名项目：%@。请重新选择。</source>
            <translation>The archive already has an item named %@. Choose again.</translation>
        </message>
        <message>
            <source>输出位置位于待压缩文件夹内。</source>
            <translation>The output lies inside a folder being compressed.</translation>
        </message>
        <message>
            <source>不支持压缩这种特殊文件：%@</source>
            <translation>This kind of special file cannot be compressed: %@</translation>
        </message>
        <message>
            <source>同一目录下有重名的输入文件。</source>
            <translation>Two chosen files in one folder have the same name.</translation>
        </message>
        <message>
            <source>没有可加入归档的文件。</source>
            <translation>There are no files to add to the archive.</translation>
        </message>
        <message>
            <source>文件缺少有效的 SWF 文件头。</source>
            <translation>The file has no valid SWF header.</translation>
        </message>
        <message>
            <source>SWF 文件头不完整。</source>
            <translation>The SWF header is incomplete.</translation>
        </message>
        <message>
            <source>选定的 SWF 条目不存在。</source>
            <translation>The chosen SWF item does not exist.</translation>
        </message>
        <message>
            <source>无效的 ZWS 数据流。</source>
            <translation>Invalid ZWS data stream.</translation>
        </message>
        <message>
            <source>ZWS 文件体为空。</source>
            <translation>The ZWS body is empty.</translation>
        </message>
        <message>
            <source>SWF 解压后的长度与文件头不符。</source>
            <translation>The decompressed SWF does not match the length in its header.</translation>
        </message>
        <message>
            <source>无法读取 %1$@：%2$@</source>
            <translation>Could not read %1$@: %2$@</translation>
        </message>
        <message>
            <source>无法写入解压文件：%@</source>
            <translation>Could not write the extracted file: %@</translation>
        </message>
        <message>
            <source>系统归档读取器无法启动。</source>
            <translation>The system archive reader could not start.</translation>
        </message>
        <message>
            <source>系统无法读取此格式</source>
            <translation>The system cannot read this format</translation>
        </message>
        <message>
            <source>读取归档失败。</source>
            <translation>Reading the archive failed.</translation>
        </message>
        <message>
            <source>归档条目使用了当前无法识别的文件名编码。</source>
            <translation>An archive item uses a file name encoding that cannot be recognised.</translation>
        </message>
        <message>
            <source>文件没有有效的压缩流。</source>
            <translation>The file holds no valid compressed stream.</translation>
        </message>
        <message>
            <source>无法启动 TAR 写入器。</source>
            <translation>Could not start the TAR writer.</translation>
        </message>
        <message>
            <source>无法写入 TAR。</source>
            <translation>Could not write the TAR.</translation>
        </message>
        <message>
            <source>TAR 写入失败。</source>
            <translation>Writing the TAR failed.</translation>
        </message>
        <message>
            <source>实际归档格式与 TAR 扩展名不符。</source>
            <translation>The archive’s real format does not match its TAR extension.</translation>
        </message>
        <message>
            <source>无法读取 TAR 条目。</source>
            <translation>Could not read a TAR item.</translation>
        </message>
        <message>
            <source>修改会破坏现有硬链接，请一并选择关联的条目。</source>
            <translation>The change would break existing hard links. Choose the linked items too.</translation>
        </message>
        <message>
            <source>TAR 内容读取失败。</source>
            <translation>Reading the TAR’s contents failed.</translation>
        </message>
        <message>
            <source>TAR 条目写入不完整。</source>
            <translation>A TAR item was not written completely.</translation>
        </message>
        <message>
            <source>改名失败，源或目标路径无效。</source>
            <translation>Renaming failed: the source or target path is invalid.</translation>
        </message>
        <message>
            <source>目标目录中存在同名普通文件。</source>
            <translation>A plain file of the same name is in the target folder.</translation>
        </message>
        <message>
            <source>处理归档</source>
            <translation>Processing the archive</translation>
        </message>
        <message>
            <source>归档工作进程无法处理请求。</source>
            <translation>The archive worker could not handle the request.</translation>
        </message>
        <message>
            <source>目录内容超过工作进程可传回的范围。</source>
            <translation>The listing is larger than the archive worker can send back.</translation>
        </message>
        <message>
            <source>无法传递文件管理器所选文件。</source>
            <translation>Could not pass on the files chosen in the file manager.</translation>
        </message>
        <message>
            <source>无法创建文件管理器请求。</source>
            <translation>Could not create the file manager’s request.</translation>
        </message>
        <message>
            <source>归档任务消息超出长度上限。</source>
            <translation>The archive task’s message is too long.</translation>
        </message>
        <message>
            <source>归档工作进程返回了无效的消息长度。</source>
            <translation>The archive worker sent a message of invalid length.</translation>
        </message>
        <message>
            <source>归档工作进程的连接已中断。</source>
            <translation>The connection to the archive worker was lost.</translation>
        </message>
        <message>
            <source>无法读取原文件的下载隔离标记。</source>
            <translation>Could not read the original file’s download origin marker.</translation>
        </message>
        <message>
            <source>下载隔离标记异常。</source>
            <translation>The download origin marker is abnormal.</translation>
        </message>
        <message>
            <source>读取时下载隔离标记发生变化。</source>
            <translation>The download origin marker changed while it was read.</translation>
        </message>
        <message>
            <source>无法为解压结果保留下载隔离标记，请选择支持扩展属性的位置。</source>
            <translation>Could not keep the download origin marker on the extracted items. Choose a location that supports extended attributes.</translation>
        </message>
        <message>
            <source>归档需要口令或口令不正确。</source>
            <translation>The archive needs a password, or the password is wrong.</translation>
        </message>
        <message>
            <source>无法创建临时工作区。</source>
            <translation>Could not create a temporary work area.</translation>
        </message>
        <message>
            <source>这是文件夹，不是压缩包：%@</source>
            <translation>This is a folder, not an archive: %@</translation>
        </message>
        <message>
            <source>已检查 %1$@，发现 %2$@</source>
            <translation>Checked %1$@; found %2$@</translation>
        </message>
        <message numerus="yes">
            <source>%lld 项</source>
            <translation>
                <numerusform>%lld item</numerusform>
                <numerusform>%lld items</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%lld 项名称或路径提示</source>
            <translation>
                <numerusform>%lld name or path note</numerusform>
                <numerusform>%lld name or path notes</numerusform>
            </translation>
        </message>
        <message>
            <source>移除 %@</source>
            <translation>Remove %@</translation>
        </message>
        <message>
            <source>保存会写回 %@，可能影响程序运行或签名。</source>
            <translation>Saving writes it back into %@, which may affect how the program runs or its signature.</translation>
        </message>
        <message>
            <source>磁盘配额已用完</source>
            <translation>The disk quota is used up</translation>
        </message>
        <message>
            <source>不是文件夹</source>
            <translation>Not a folder</translation>
        </message>
        <message>
            <source>这是一个文件夹</source>
            <translation>This is a folder</translation>
        </message>
        <message>
            <source>文件夹不是空的</source>
            <translation>The folder is not empty</translation>
        </message>
        <message>
            <source>链接层数过多</source>
            <translation>Too many levels of links</translation>
        </message>
        <message>
            <source>不支持的操作</source>
            <translation>Operation not supported</translation>
        </message>
        <message>
            <source>系统错误 %@</source>
            <translation>System error %@</translation>
        </message>
        <message>
            <source>无法移除“%1$@”：%2$@</source>
            <translation>Could not remove “%1$@”: %2$@</translation>
        </message>
        <message>
            <source>密钥环错误 %lld</source>
            <translation>Keyring error %lld</translation>
        </message>
        <message>
            <source>示例文件，%@</source>
            <translation>Sample file, %@</translation>
        </message>
        <message>
            <source>本机版本 %@</source>
            <translation>Version %@</translation>
        </message>
        <message>
            <source>创建压缩包失败</source>
            <translation>Could Not Create the Archive</translation>
        </message>
        <message>
            <source>分别创建压缩包失败</source>
            <translation>Could Not Create the Separate Archives</translation>
        </message>
        <message>
            <source>%@ 压缩包</source>
            <translation>%@ Archive</translation>
        </message>
        <message>
            <source>没有选中项目。</source>
            <translation>Nothing is selected.</translation>
        </message>
        <message>
            <source>选中项目的归档路径无效。</source>
            <translation>The path of a selected item in the archive is not valid.</translation>
        </message>
        <message>
            <source>所选路径经过链接或不存在的文件夹。</source>
            <translation>The selected path passes through a link or a folder that does not exist.</translation>
        </message>
        <message>
            <source>所选项目没有成功解压。</source>
            <translation>The selected item was not extracted.</translation>
        </message>
        <message>
            <source>解压结果已不存在。</source>
            <translation>The extracted items are no longer there.</translation>
        </message>
        <message>
            <source>单独导出的符号链接缺少可验证的目标。</source>
            <translation>A symbolic link extracted on its own has no target that can be checked.</translation>
        </message>
        <message>
            <source>无法验证解压结果。</source>
            <translation>The extracted items could not be checked.</translation>
        </message>
        <message>
            <source>导出结果含有绝对符号链接：%@</source>
            <translation>The extracted items contain an absolute symbolic link: %@</translation>
        </message>
        <message>
            <source>重新整理后的链接指向结果目录以外：%@</source>
            <translation>A link points outside the extracted folder once arranged: %@</translation>
        </message>
        <message>
            <source>导出结果中含有循环链接：%@</source>
            <translation>The extracted items contain a link loop: %@</translation>
        </message>
        <message>
            <source>链接在导出后没有可验证的目标：%@</source>
            <translation>A link has no target that can be checked after extraction: %@</translation>
        </message>
        <message>
            <source>无法完成解压：%@</source>
            <translation>Could not finish extracting: %@</translation>
        </message>
        <message>
            <source>无法在“%1$@”中完成解压：%2$@</source>
            <translation>Could not finish extracting into “%1$@”: %2$@</translation>
        </message>
        <message>
            <source>导出项目在发布前已消失。</source>
            <translation>An extracted item disappeared before it could be put in place.</translation>
        </message>
        <message>
            <source>解压结果</source>
            <translation>Extracted</translation>
        </message>
        <message>
            <source>如何处理原压缩包“%@”？</source>
            <translation>What should happen to the original archive “%@”?</translation>
        </message>
        <message>
            <source>解压 %@</source>
            <translation>Extract %@</translation>
        </message>
        <message>
            <source>%@ 副本</source>
            <translation>%@ copy</translation>
        </message>
        <message>
            <source>恢复为 %@</source>
            <translation>Restore %@</translation>
        </message>
        <message>
            <source>改用 %@</source>
            <translation>Use %@ instead</translation>
        </message>
        <message>
            <source>%1$@，%2$@</source>
            <translation>%1$@, %2$@</translation>
        </message>
        <message>
            <source>读取压缩包 %@</source>
            <translation>Reading %@</translation>
        </message>
        <message>
            <source>根目录</source>
            <translation>Root Folder</translation>
        </message>
        <message>
            <source>默认包</source>
            <translation>Default Package</translation>
        </message>
        <message>
            <source>内嵌依赖</source>
            <translation>Embedded Dependency</translation>
        </message>
        <message>
            <source>配置与资源</source>
            <translation>Configuration and Resources</translation>
        </message>
        <message>
            <source>主方法</source>
            <translation>Main Method</translation>
        </message>
        <message>
            <source>业务启动类</source>
            <translation>Application Start Class</translation>
        </message>
        <message>
            <source>启动类</source>
            <translation>Start Class</translation>
        </message>
        <message>
            <source>注解</source>
            <translation>Annotation</translation>
        </message>
        <message>
            <source>枚举</source>
            <translation>Enum</translation>
        </message>
        <message>
            <source>接口</source>
            <translation>Interface</translation>
        </message>
        <message>
            <source>抽象类</source>
            <translation>Abstract Class</translation>
        </message>
        <message>
            <source>类</source>
            <translation>Class</translation>
        </message>
        <message>
            <source>清单</source>
            <translation>Manifest</translation>
        </message>
        <message>
            <source>文本</source>
            <translation>Text</translation>
        </message>
        <message>
            <source>资源</source>
            <translation>Resource</translation>
        </message>
        <message>
            <source>动态表单插件</source>
            <translation>Dynamic Form Plug-in</translation>
        </message>
        <message>
            <source>移动端表单插件</source>
            <translation>Mobile Form Plug-in</translation>
        </message>
        <message>
            <source>单据插件</source>
            <translation>Bill Plug-in</translation>
        </message>
        <message>
            <source>移动端单据插件</source>
            <translation>Mobile Bill Plug-in</translation>
        </message>
        <message>
            <source>基础资料插件</source>
            <translation>Base Data Plug-in</translation>
        </message>
        <message>
            <source>移动端基础资料插件</source>
            <translation>Mobile Base Data Plug-in</translation>
        </message>
        <message>
            <source>标准单据列表插件</source>
            <translation>Standard Bill List Plug-in</translation>
        </message>
        <message>
            <source>左树右表列表插件</source>
            <translation>Tree-and-Table List Plug-in</translation>
        </message>
        <message>
            <source>树形基础资料列表插件</source>
            <translation>Tree Base Data List Plug-in</translation>
        </message>
        <message>
            <source>移动端列表插件</source>
            <translation>Mobile List Plug-in</translation>
        </message>
        <message>
            <source>单据操作插件</source>
            <translation>Bill Operation Plug-in</translation>
        </message>
        <message>
            <source>单据转换插件</source>
            <translation>Bill Conversion Plug-in</translation>
        </message>
        <message>
            <source>单据反写插件</source>
            <translation>Bill Write-Back Plug-in</translation>
        </message>
        <message>
            <source>旧版打印插件</source>
            <translation>Legacy Print Plug-in</translation>
        </message>
        <message>
            <source>新打印插件</source>
            <translation>Print Plug-in</translation>
        </message>
        <message>
            <source>高级打印插件</source>
            <translation>Advanced Print Plug-in</translation>
        </message>
        <message>
            <source>报表取数插件</source>
            <translation>Report Data Plug-in</translation>
        </message>
        <message>
            <source>报表树构造插件</source>
            <translation>Report Tree Plug-in</translation>
        </message>
        <message>
            <source>报表查询扩展插件</source>
            <translation>Report Query Extension Plug-in</translation>
        </message>
        <message>
            <source>报表界面插件</source>
            <translation>Report Form Plug-in</translation>
        </message>
        <message>
            <source>工作流插件</source>
            <translation>Workflow Plug-in</translation>
        </message>
        <message>
            <source>工作流任务插件</source>
            <translation>Workflow Task Plug-in</translation>
        </message>
        <message>
            <source>流程模型插件</source>
            <translation>Process Model Plug-in</translation>
        </message>
        <message>
            <source>引入引出插件</source>
            <translation>Import/Export Plug-in</translation>
        </message>
        <message>
            <source>开放 API 插件</source>
            <translation>Open API Plug-in</translation>
        </message>
        <message>
            <source>后台调度任务</source>
            <translation>Scheduled Background Job</translation>
        </message>
        <message>
            <source>列表插件</source>
            <translation>List Plug-in</translation>
        </message>
        <message>
            <source>水印插件</source>
            <translation>Watermark Plug-in</translation>
        </message>
        <message>
            <source>移动端 F7 列表插件</source>
            <translation>Mobile F7 List Plug-in</translation>
        </message>
        <message>
            <source>升级插件</source>
            <translation>Upgrade Plug-in</translation>
        </message>
        <message>
            <source>自定义函数配置插件</source>
            <translation>Custom Function Setup Plug-in</translation>
        </message>
        <message>
            <source>函数参数编辑插件</source>
            <translation>Function Parameter Editor Plug-in</translation>
        </message>
        <message>
            <source>基础资料管控插件</source>
            <translation>Base Data Control Plug-in</translation>
        </message>
        <message>
            <source>字段默认值配置插件</source>
            <translation>Field Default Value Plug-in</translation>
        </message>
        <message>
            <source>操作参数配置插件</source>
            <translation>Operation Parameter Plug-in</translation>
        </message>
        <message>
            <source>校验器参数配置插件</source>
            <translation>Validator Parameter Plug-in</translation>
        </message>
        <message>
            <source>表单</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>左树右表</source>
            <translation>Tree &amp; Table</translation>
        </message>
        <message>
            <source>树形资料</source>
            <translation>Tree Data</translation>
        </message>
        <message>
            <source>移动表单</source>
            <translation>Mobile Form</translation>
        </message>
        <message>
            <source>移动单据</source>
            <translation>Mobile Bill</translation>
        </message>
        <message>
            <source>移动资料</source>
            <translation>Mobile Data</translation>
        </message>
        <message>
            <source>移动列表</source>
            <translation>Mobile List</translation>
        </message>
        <message>
            <source>移动F7</source>
            <translation>Mobile F7</translation>
        </message>
        <message>
            <source>操作</source>
            <translation>Operation</translation>
        </message>
        <message>
            <source>转换</source>
            <translation>Conversion</translation>
        </message>
        <message>
            <source>反写</source>
            <translation>Write-Back</translation>
        </message>
        <message>
            <source>调度</source>
            <translation>Schedule</translation>
        </message>
        <message>
            <source>流程任务</source>
            <translation>Workflow Task</translation>
        </message>
        <message>
            <source>报表树</source>
            <translation>Report Tree</translation>
        </message>
        <message>
            <source>报表查询</source>
            <translation>Report Query</translation>
        </message>
        <message>
            <source>函数配置</source>
            <translation>Function Setup</translation>
        </message>
        <message>
            <source>函数参数</source>
            <translation>Function Parameters</translation>
        </message>
        <message>
            <source>资料管控</source>
            <translation>Data Control</translation>
        </message>
        <message>
            <source>默认值</source>
            <translation>Default Value</translation>
        </message>
        <message>
            <source>操作参数</source>
            <translation>Operation Parameters</translation>
        </message>
        <message>
            <source>校验参数</source>
            <translation>Validation Parameters</translation>
        </message>
        <message>
            <source>查看对应表单的根节点和插件配置，关注绑定、控件及字段事件。</source>
            <translation>Check the plug-in setup on the root node of the form it belongs to; look at binding, control and field events.</translation>
        </message>
        <message>
            <source>查看列表根节点的列表插件，关注过滤条件、行点击和树节点。</source>
            <translation>Check the list plug-ins on the list’s root node; look at filters, row clicks and tree nodes.</translation>
        </message>
        <message>
            <source>查看具体操作的服务插件，区分校验、事务内处理和事务后处理。</source>
            <translation>Check the service plug-ins of the operation; tell validation, work inside the transaction and work after it apart.</translation>
        </message>
        <message>
            <source>查看业务流转换路线，关注源单取数、字段映射和目标单生成。</source>
            <translation>Check the conversion route of the business flow; look at reading the source bill, field mapping and creating the target bill.</translation>
        </message>
        <message>
            <source>查看单据关联的反写规则，关注反写量、超额检查和源单保存。</source>
            <translation>Check the write-back rules linked to the bill; look at write-back quantities, over-limit checks and saving the source bill.</translation>
        </message>
        <message>
            <source>在对应版本的打印页面检查插件和打印取数逻辑。</source>
            <translation>Check the plug-in and its print data logic on the print page of the matching version.</translation>
        </message>
        <message>
            <source>查看报表列表的查询插件，关注数据集或树节点的生成。</source>
            <translation>Check the query plug-in of the report list; look at how data sets or tree nodes are built.</translation>
        </message>
        <message>
            <source>查看报表页面的表单插件，关注过滤条件及列的展示。</source>
            <translation>Check the form plug-in of the report page; look at filters and how columns are shown.</translation>
        </message>
        <message>
            <source>在流程设计器检查扩展配置，区分流程、模型与任务事件。</source>
            <translation>Check the extension setup in the process designer; tell process, model and task events apart.</translation>
        </message>
        <message>
            <source>从列表的引入引出配置核对导入方式和匹配字段。</source>
            <translation>Check the import mode and matching fields in the list’s import/export setup.</translation>
        </message>
        <message>
            <source>查看开放平台中的 API 服务及其插件配置。</source>
            <translation>Check the API service and its plug-in setup on the open platform.</translation>
        </message>
        <message>
            <source>在调度作业中核对执行程序，运行时机由调度策略决定。</source>
            <translation>Check the program run by the scheduled job; when it runs depends on the schedule.</translation>
        </message>
        <message>
            <source>初始化转换变量</source>
            <translation>Initialise conversion variables</translation>
        </message>
        <message>
            <source>生成查询参数后</source>
            <translation>After building query parameters</translation>
        </message>
        <message>
            <source>构造行条件前</source>
            <translation>Before building row conditions</translation>
        </message>
        <message>
            <source>读取源单前</source>
            <translation>Before reading source bills</translation>
        </message>
        <message>
            <source>读取源单后</source>
            <translation>After reading source bills</translation>
        </message>
        <message>
            <source>确定分组前</source>
            <translation>Before choosing groups</translation>
        </message>
        <message>
            <source>创建目标单前</source>
            <translation>Before creating target bills</translation>
        </message>
        <message>
            <source>创建目标单后</source>
            <translation>After creating target bills</translation>
        </message>
        <message>
            <source>字段映射后</source>
            <translation>After field mapping</translation>
        </message>
        <message>
            <source>创建单据关联前</source>
            <translation>Before linking bills</translation>
        </message>
        <message>
            <source>创建单据关联后</source>
            <translation>After linking bills</translation>
        </message>
        <message>
            <source>转换完成后</source>
            <translation>After conversion</translation>
        </message>
        <message>
            <source>准备反写字段</source>
            <translation>Prepare write-back fields</translation>
        </message>
        <message>
            <source>追溯源单前</source>
            <translation>Before tracing source bills</translation>
        </message>
        <message>
            <source>创建关联行前</source>
            <translation>Before creating linked rows</translation>
        </message>
        <message>
            <source>执行反写规则前</source>
            <translation>Before running write-back rules</translation>
        </message>
        <message>
            <source>计算反写值后</source>
            <translation>After computing write-back values</translation>
        </message>
        <message>
            <source>提交反写量后</source>
            <translation>After committing write-back quantities</translation>
        </message>
        <message>
            <source>超额检查前</source>
            <translation>Before the over-limit check</translation>
        </message>
        <message>
            <source>超额检查后</source>
            <translation>After the over-limit check</translation>
        </message>
        <message>
            <source>关闭分录前</source>
            <translation>Before closing entries</translation>
        </message>
        <message>
            <source>关闭分录后</source>
            <translation>After closing entries</translation>
        </message>
        <message>
            <source>保存源单前</source>
            <translation>Before saving source bills</translation>
        </message>
        <message>
            <source>保存源单后</source>
            <translation>After saving source bills</translation>
        </message>
        <message>
            <source>回滚保存时</source>
            <translation>When saving is rolled back</translation>
        </message>
        <message>
            <source>反写结束时</source>
            <translation>When write-back ends</translation>
        </message>
        <message>
            <source>数据绑定完成后</source>
            <translation>After data binding</translation>
        </message>
        <message>
            <source>绑定数据前</source>
            <translation>Before binding data</translation>
        </message>
        <message>
            <source>创建数据后</source>
            <translation>After creating data</translation>
        </message>
        <message>
            <source>加载数据后</source>
            <translation>After loading data</translation>
        </message>
        <message>
            <source>字段值变化时</source>
            <translation>When a field value changes</translation>
        </message>
        <message>
            <source>注册控件监听器</source>
            <translation>Register control listeners</translation>
        </message>
        <message>
            <source>点击工具栏按钮时</source>
            <translation>When a toolbar button is clicked</translation>
        </message>
        <message>
            <source>点击工具栏按钮前</source>
            <translation>Before a toolbar button click</translation>
        </message>
        <message>
            <source>点击控件时</source>
            <translation>When a control is clicked</translation>
        </message>
        <message>
            <source>界面操作前</source>
            <translation>Before a form operation</translation>
        </message>
        <message>
            <source>界面操作后</source>
            <translation>After a form operation</translation>
        </message>
        <message>
            <source>子页面关闭后</source>
            <translation>After a child page closes</translation>
        </message>
        <message>
            <source>确认框关闭后</source>
            <translation>After a confirmation closes</translation>
        </message>
        <message>
            <source>新增分录行后</source>
            <translation>After adding an entry row</translation>
        </message>
        <message>
            <source>单击列表行</source>
            <translation>List row clicked</translation>
        </message>
        <message>
            <source>双击列表行</source>
            <translation>List row double-clicked</translation>
        </message>
        <message>
            <source>打开单据前</source>
            <translation>Before opening a bill</translation>
        </message>
        <message>
            <source>点击过滤查询时</source>
            <translation>When a filter query is clicked</translation>
        </message>
        <message>
            <source>点击树节点时</source>
            <translation>When a tree node is clicked</translation>
        </message>
        <message>
            <source>构建树节点前</source>
            <translation>Before building tree nodes</translation>
        </message>
        <message>
            <source>准备操作所需字段</source>
            <translation>Prepare the fields the operation needs</translation>
        </message>
        <message>
            <source>添加校验器</source>
            <translation>Add validators</translation>
        </message>
        <message>
            <source>操作事务开始前</source>
            <translation>Before the operation’s transaction begins</translation>
        </message>
        <message>
            <source>事务开始时</source>
            <translation>When the transaction begins</translation>
        </message>
        <message>
            <source>事务结束前</source>
            <translation>Before the transaction ends</translation>
        </message>
        <message>
            <source>操作回滚时</source>
            <translation>When the operation is rolled back</translation>
        </message>
        <message>
            <source>操作事务完成后</source>
            <translation>After the operation’s transaction</translation>
        </message>
        <message>
            <source>执行升级脚本前</source>
            <translation>Before running the upgrade script</translation>
        </message>
        <message>
            <source>执行升级脚本后</source>
            <translation>After running the upgrade script</translation>
        </message>
        <message>
            <source>检查函数配置</source>
            <translation>Check the function setup</translation>
        </message>
        <message>
            <source>读取公式设计参数</source>
            <translation>Read formula design parameters</translation>
        </message>
        <message>
            <source>检查基础资料分配</source>
            <translation>Check base data assignment</translation>
        </message>
        <message>
            <source>检查取消分配</source>
            <translation>Check unassignment</translation>
        </message>
        <message>
            <source>返回默认值参数</source>
            <translation>Return default value parameters</translation>
        </message>
        <message>
            <source>校验操作参数</source>
            <translation>Validate operation parameters</translation>
        </message>
        <message>
            <source>检查校验器设置</source>
            <translation>Check validator settings</translation>
        </message>
        <message>
            <source>执行报表查询前</source>
            <translation>Before running the report query</translation>
        </message>
        <message>
            <source>报表查询结束后</source>
            <translation>After the report query</translation>
        </message>
        <message>
            <source>创建报表列后</source>
            <translation>After creating report columns</translation>
        </message>
        <message>
            <source>创建报表过滤条件前</source>
            <translation>Before creating report filters</translation>
        </message>
        <message>
            <source>读取报表数据</source>
            <translation>Read report data</translation>
        </message>
        <message>
            <source>构造报表树节点</source>
            <translation>Build report tree nodes</translation>
        </message>
        <message>
            <source>生成报表动态列</source>
            <translation>Build dynamic report columns</translation>
        </message>
        <message>
            <source>读取导出数据</source>
            <translation>Read export data</translation>
        </message>
        <message>
            <source>处理报表查询结果</source>
            <translation>Process report query results</translation>
        </message>
        <message>
            <source>任务处理后</source>
            <translation>After the task is handled</translation>
        </message>
        <message>
            <source>任务取消后</source>
            <translation>After the task is cancelled</translation>
        </message>
        <message>
            <source>流程发布后</source>
            <translation>After the process is published</translation>
        </message>
        <message>
            <source>流程激活后</source>
            <translation>After the process is activated</translation>
        </message>
        <message>
            <source>保存流程模型后</source>
            <translation>After saving the process model</translation>
        </message>
        <message>
            <source>指定引入模式</source>
            <translation>Choose the import mode</translation>
        </message>
        <message>
            <source>提供引入匹配字段</source>
            <translation>Provide import matching fields</translation>
        </message>
        <message>
            <source>指定锁定的控件</source>
            <translation>Choose locked controls</translation>
        </message>
        <message>
            <source>计算流程参与人</source>
            <translation>Compute process participants</translation>
        </message>
        <message>
            <source>判断流程条件</source>
            <translation>Evaluate process conditions</translation>
        </message>
        <message>
            <source>格式化审批记录</source>
            <translation>Format approval records</translation>
        </message>
        <message>
            <source>节点事件通知</source>
            <translation>Node event notice</translation>
        </message>
        <message>
            <source>处理自定义 API 请求</source>
            <translation>Handle custom API requests</translation>
        </message>
        <message>
            <source>执行后台任务</source>
            <translation>Run the background job</translation>
        </message>
        <message>
            <source>打印取数前</source>
            <translation>Before reading print data</translation>
        </message>
        <message>
            <source>打印取数后</source>
            <translation>After reading print data</translation>
        </message>
        <message>
            <source>插件</source>
            <translation>Plug-in</translation>
        </message>
        <message>
            <source>苍穹扩展</source>
            <translation>Cosmic Extension</translation>
        </message>
        <message>
            <source>Java 归档</source>
            <translation>Java Archive</translation>
        </message>
        <message>
            <source>业务类</source>
            <translation>Business Classes</translation>
        </message>
        <message>
            <source>归档版本</source>
            <translation>Archive Version</translation>
        </message>
        <message>
            <source>构建 JDK</source>
            <translation>Built with JDK</translation>
        </message>
        <message>
            <source>加载器</source>
            <translation>Loader</translation>
        </message>
        <message>
            <source>快速定位</source>
            <translation>Quick Access</translation>
        </message>
        <message>
            <source>苍穹插件实现 · %lld</source>
            <translation>Cosmic Plug-in Implementations · %lld</translation>
        </message>
        <message>
            <source>字节码版本</source>
            <translation>Bytecode Version</translation>
        </message>
        <message>
            <source>全限定类名</source>
            <translation>Fully Qualified Class Name</translation>
        </message>
        <message>
            <source>继承自</source>
            <translation>Extends</translation>
        </message>
        <message>
            <source>实现接口</source>
            <translation>Implements</translation>
        </message>
        <message>
            <source>包内实现与子接口</source>
            <translation>Implementations and Subinterfaces in the Package</translation>
        </message>
        <message>
            <source>直接子类</source>
            <translation>Direct Subclasses</translation>
        </message>
        <message>
            <source>字段、构造方法与方法</source>
            <translation>Fields, Constructors and Methods</translation>
        </message>
        <message>
            <source>所在路径</source>
            <translation>Path</translation>
        </message>
        <message>
            <source>%@视图</source>
            <translation>%@ View</translation>
        </message>
        <message>
            <source>在文件视图中显示</source>
            <translation>Show in File View</translation>
        </message>
        <message>
            <source>未找到</source>
            <translation>Not Found</translation>
        </message>
        <message>
            <source>未定位到声明</source>
            <translation>Declaration Not Found</translation>
        </message>
        <message>
            <source>无法读取此文件。</source>
            <translation>This file cannot be read.</translation>
        </message>
        <message>
            <source>无法创建读取器。</source>
            <translation>The reader cannot be created.</translation>
        </message>
        <message numerus="yes">
            <source>共 %lld 项</source>
            <translation>
                <numerusform>%lld item</numerusform>
                <numerusform>%lld items</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>已显示 %lld 项，可在主窗口中查看完整目录。</source>
            <translation>
                <numerusform>Showing %lld item; open the archive in the main window for the full listing.</numerusform>
                <numerusform>Showing %lld items; open the archive in the main window for the full listing.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%lld 个名称无法显示</source>
            <translation>
                <numerusform>%lld name cannot be shown</numerusform>
                <numerusform>%lld names cannot be shown</numerusform>
            </translation>
        </message>
        <message>
            <source>无法列出内容。文件可能已加密或不完整。</source>
            <translation>The contents cannot be listed. The file may be encrypted or incomplete.</translation>
        </message>
        <message>
            <source>正在读取目录…</source>
            <translation>Reading the listing…</translation>
        </message>
        <message>
            <source>单据</source>
            <translation>Bill</translation>
        </message>
        <message>
            <source>基础资料</source>
            <translation>Base Data</translation>
        </message>
        <message>
            <source>旧版打印</source>
            <translation>Legacy Print</translation>
        </message>
        <message>
            <source>新打印</source>
            <translation>Print</translation>
        </message>
        <message>
            <source>高级打印</source>
            <translation>Advanced Print</translation>
        </message>
        <message>
            <source>报表取数</source>
            <translation>Report Data</translation>
        </message>
        <message>
            <source>报表界面</source>
            <translation>Report Form</translation>
        </message>
        <message>
            <source>工作流</source>
            <translation>Workflow</translation>
        </message>
        <message>
            <source>流程模型</source>
            <translation>Process Model</translation>
        </message>
        <message>
            <source>引入引出</source>
            <translation>Import/Export</translation>
        </message>
        <message>
            <source>水印</source>
            <translation>Watermark</translation>
        </message>
        <message>
            <source>升级</source>
            <translation>Upgrade</translation>
        </message>
        <message>
            <source>%@失败</source>
            <translation>%@ Failed</translation>
        </message>
        <message>
            <source>无法创建下载文件夹“%1$@”：%2$@</source>
            <translation>Could not create the download folder “%1$@”: %2$@</translation>
        </message>
        <message>
            <source>“%@”不是可用的 AppImage 应用。</source>
            <translation>“%@” is not a usable AppImage application.</translation>
        </message>
        <message>
            <source>软件更新</source>
            <translation>Software updates</translation>
        </message>
        <message>
            <source>所有文件</source>
            <translation>All Files</translation>
        </message>
    </context>
    <context>
        <name>ArchiveBatch</name>
        <message>
            <source>reuse</source>
            <extracomment>此密码也会用于尝试解锁本批次的其他压缩包。</extracomment>
            <translation>This password will also be tried on the other archives of this batch.</translation>
        </message>
        <message>
            <source>skip</source>
            <extracomment>跳过此压缩包</extracomment>
            <translation>Skip This Archive</translation>
        </message>
        <message>
            <source>cancel</source>
            <extracomment>取消本批次</extracomment>
            <translation>Cancel the Batch</translation>
        </message>
        <message>
            <source>folder</source>
            <extracomment>批量解压</extracomment>
            <translation>Batch Extraction</translation>
        </message>
        <message>
            <source>summary</source>
            <extracomment>已完成 %d 个，失败 %d 个，跳过 %d 个。</extracomment>
            <translation>%d completed, %d failed, %d skipped.</translation>
        </message>
        <message>
            <source>changed</source>
            <extracomment>原文件已变动，已保留：</extracomment>
            <translation>Originals changed and kept: </translation>
        </message>
        <message>
            <source>unverified</source>
            <extracomment>未能确认完整原卷，已保留：</extracomment>
            <translation>Complete original volumes not confirmed, kept: </translation>
        </message>
        <message>
            <source>finished</source>
            <extracomment>批次已结束</extracomment>
            <translation>Batch Finished</translation>
        </message>
        <message>
            <source>originals</source>
            <extracomment>如何处理本批次的原压缩包？</extracomment>
            <translation>What should happen to the original archives of this batch?</translation>
        </message>
        <message numerus="yes">
            <source>originals-detail</source>
            <extracomment>是否将成功解压的 %d 个原压缩包移到回收站？失败、跳过或已变动的原包将保留。</extracomment>
            <translation>
                <numerusform>Move the %d successfully extracted original archive to the trash? Failed, skipped or changed originals are kept.</numerusform>
                <numerusform>Move the %d successfully extracted original archives to the trash? Failed, skipped or changed originals are kept.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>FinderActions</name>
        <message>
            <source>finder.extract_here</source>
            <extracomment>快速解压到当前目录</extracomment>
            <translation>Extract Here</translation>
        </message>
        <message>
            <source>finder.batch_extract_here</source>
            <extracomment>将 %@ 个文件解压到当前目录</extracomment>
            <translation>Extract %@ Files Here</translation>
        </message>
        <message>
            <source>finder.extract_to</source>
            <extracomment>快速解压到指定目录…</extracomment>
            <translation>Extract To…</translation>
        </message>
        <message>
            <source>finder.batch_extract_to</source>
            <extracomment>将 %@ 个文件解压到指定目录</extracomment>
            <translation>Extract %@ Files To…</translation>
        </message>
        <message>
            <source>finder.browse_archive</source>
            <extracomment>用 QOLMA 浏览</extracomment>
            <translation>Browse with QOLMA</translation>
        </message>
        <message>
            <source>归档</source>
            <extracomment>归档</extracomment>
            <translation>Archive</translation>
        </message>
        <message>
            <source>finder.compress_named</source>
            <extracomment>压缩为“%@”</extracomment>
            <translation>Compress to “%@”</translation>
        </message>
        <message>
            <source>finder.compress_advanced</source>
            <extracomment>压缩为…</extracomment>
            <translation>Compress…</translation>
        </message>
        <message>
            <source>creation.individual.menu</source>
            <extracomment>为每个文件创建单独压缩包</extracomment>
            <translation>Create an Archive for Each Item</translation>
        </message>
        <message>
            <source>finder.compress_quick</source>
            <extracomment>快速压缩</extracomment>
            <translation>Quick Compress</translation>
        </message>
        <message>
            <source>finder.preview</source>
            <extracomment>预览压缩包</extracomment>
            <translation>Preview Archive</translation>
        </message>
        <message>
            <source>QOLMA 未处理所选项目</source>
            <extracomment>QOLMA 未处理所选项目</extracomment>
            <translation>QOLMA did not handle the selected items</translation>
        </message>
        <message>
            <source>这个菜单项不适用于所选项目，因此没有执行任何操作。</source>
            <extracomment>这个菜单项不适用于所选项目，因此没有执行任何操作。</extracomment>
            <translation>This menu item does not apply to the selected items, so nothing was done.</translation>
        </message>
        <message>
            <source>所选项目位于移动存储或网络位置，而“在移动存储中开启右键菜单”已关闭。可在 QOLMA 的“设置”→“通用”→“文件管理器扩展”中开启。</source>
            <extracomment>所选项目位于移动存储或网络位置，而“在移动存储中开启右键菜单”已关闭。可在 QOLMA 的“设置”→“通用”→“文件管理器扩展”中开启。</extracomment>
            <translation>The selected items are on removable storage or a network location, and “Context menu on removable storage” is turned off. You can turn it on in QOLMA under Settings → General → File Manager Extension.</translation>
        </message>
    </context>
    <context>
        <name>BatchCompression</name>
        <message>
            <source>分别创建压缩包</source>
            <translation>Create Archives Separately</translation>
        </message>
        <message>
            <source>取消整批</source>
            <translation>Cancel All</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>展开队列</source>
            <translation>Show Queue</translation>
        </message>
        <message>
            <source>收起队列</source>
            <translation>Hide Queue</translation>
        </message>
        <message>
            <source>已完成 %ld 项</source>
            <translation>%ld completed</translation>
        </message>
        <message>
            <source>失败 %ld 项</source>
            <translation>%ld failed</translation>
        </message>
        <message>
            <source>已取消 %ld 项</source>
            <translation>%ld cancelled</translation>
        </message>
        <message>
            <source>共 %ld 项</source>
            <translation>%ld in total</translation>
        </message>
        <message>
            <source>等待中</source>
            <translation>Waiting</translation>
        </message>
        <message>
            <source>正在压缩</source>
            <translation>Compressing</translation>
        </message>
        <message>
            <source>正在取消</source>
            <translation>Cancelling</translation>
        </message>
        <message>
            <source>已完成</source>
            <translation>Completed</translation>
        </message>
        <message>
            <source>已取消</source>
            <translation>Cancelled</translation>
        </message>
        <message>
            <source>失败</source>
            <translation>Failed</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>存储位置不能位于本批次的来源文件夹内。</source>
            <translation>The destination cannot be inside a source folder of this batch.</translation>
        </message>
        <message>
            <source>批量压缩队列</source>
            <translation>Batch Compression Queue</translation>
        </message>
        <message>
            <source>暂无批量任务</source>
            <translation>No Batch Jobs</translation>
        </message>
        <message>
            <source>清除已查看的失败记录</source>
            <translation>Clear Viewed Failures</translation>
        </message>
    </context>
    <context>
        <name>EditedCopies</name>
        <message>
            <source>有编辑副本待保存</source>
            <extracomment>有编辑副本待保存</extracomment>
            <translation>Edit Copies Have Unsaved Changes</translation>
        </message>
        <message>
            <source>返回</source>
            <extracomment>返回</extracomment>
            <translation>Go Back</translation>
        </message>
        <message>
            <source>导出全部副本并关闭…</source>
            <extracomment>导出全部副本并关闭…</extracomment>
            <translation>Export All Copies and Close…</translation>
        </message>
        <message>
            <source>导出全部副本并退出…</source>
            <extracomment>导出全部副本并退出…</extracomment>
            <translation>Export All Copies and Quit…</translation>
        </message>
        <message>
            <source>保留副本并关闭</source>
            <extracomment>保留副本并关闭</extracomment>
            <translation>Keep Copies and Close</translation>
        </message>
        <message>
            <source>保留副本并退出</source>
            <extracomment>保留副本并退出</extracomment>
            <translation>Keep Copies and Quit</translation>
        </message>
        <message>
            <source>导出未写回的编辑副本</source>
            <extracomment>导出未写回的编辑副本</extracomment>
            <translation>Export Edit Copies Not Written Back</translation>
        </message>
        <message>
            <source>取消</source>
            <extracomment>取消</extracomment>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>未能导出编辑副本</source>
            <extracomment>未能导出编辑副本</extracomment>
            <translation>Couldn't Export the Edit Copies</translation>
        </message>
        <message>
            <source>重试会继续导出尚未保存的副本。</source>
            <extracomment>重试会继续导出尚未保存的副本。</extracomment>
            <translation>Retrying goes on exporting the copies not saved yet.</translation>
        </message>
        <message>
            <source>重试导出</source>
            <extracomment>重试导出</extracomment>
            <translation>Retry Export</translation>
        </message>
        <message>
            <source>编辑副本仍在保存，请重试导出。</source>
            <extracomment>编辑副本仍在保存，请重试导出。</extracomment>
            <translation>The edit copy is still being saved. Please retry the export.</translation>
        </message>
    </context>
</TS>
