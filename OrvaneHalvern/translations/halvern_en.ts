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
    </context>
</TS>
