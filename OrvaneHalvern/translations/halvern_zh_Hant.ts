<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant" sourcelanguage="zh_CN">
    <context>
        <name>Localizable</name>
        <message>
            <source>打开压缩包即可浏览、解压和编辑。</source>
            <translation>開啟壓縮檔即可瀏覽、解壓縮和編輯。</translation>
        </message>
        <message>
            <source>零 KB</source>
            <translation>零 KB</translation>
        </message>
        <message>
            <source>1 字节</source>
            <translation>1 位元組</translation>
        </message>
        <message>
            <source>%@ 字节</source>
            <translation>%@ 位元組</translation>
        </message>
        <message>
            <source>好</source>
            <translation>好</translation>
        </message>
        <message>
            <source>选择要打开的压缩包</source>
            <translation>選擇要開啟的壓縮檔</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>關閉</translation>
        </message>
        <message>
            <source>最小化</source>
            <translation>最小化</translation>
        </message>
        <message>
            <source>缩放</source>
            <translation>縮放</translation>
        </message>
        <message>
            <source>继续</source>
            <translation>繼續</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>密码</source>
            <translation>密碼</translation>
        </message>
        <message>
            <source>保存到密码本</source>
            <translation>儲存到密碼本</translation>
        </message>
        <message>
            <source>读取压缩包</source>
            <translation>讀取壓縮檔</translation>
        </message>
        <message>
            <source>失败</source>
            <translation>失敗</translation>
        </message>
        <message>
            <source>请重新输入压缩包密码</source>
            <translation>請重新輸入壓縮檔密碼</translation>
        </message>
        <message>
            <source>此压缩包需要密码</source>
            <translation>此壓縮檔需要密碼</translation>
        </message>
    </context>
</TS>
