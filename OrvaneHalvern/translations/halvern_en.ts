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
    </context>
</TS>
