<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>kv::app::CAddressBar</name>
    <message>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>Go</source>
        <translation>转到</translation>
    </message>
    <message>
        <source>Go to the typed folder (Ctrl+G)</source>
        <translation>转到输入的文件夹 (Ctrl+G)</translation>
    </message>
    <message>
        <source>Remove from History</source>
        <translation>从历史记录中删除</translation>
    </message>
</context>
<context>
    <name>kv::app::CBackupDriveBox</name>
    <message>
        <source>Backup Driver  %1</source>
        <translation>备份驱动器  %1</translation>
    </message>
    <message>
        <source>No Backup Driver</source>
        <translation>无备份驱动器</translation>
    </message>
</context>
<context>
    <name>kv::app::CFileJobPlan</name>
    <message>
        <source>Invalid target path. Cannot copy to the source folder or its sub folders.</source>
        <translation>无效的目标路径。不能复制到源文件夹或其子文件夹。</translation>
    </message>
    <message>
        <source>Not a local file, left out: %1</source>
        <translation>不是本地文件，已略过：%1</translation>
    </message>
    <message>
        <source>No longer exists, left out: %1</source>
        <translation>已不存在，已略过：%1</translation>
    </message>
    <message>
        <source>Not a valid file address, left out: %1</source>
        <translation>不是有效的文件地址，已略过：%1</translation>
    </message>
    <message>
        <source>The clipboard or the drop holds no files.</source>
        <translation>剪贴板或拖放的内容中没有文件。</translation>
    </message>
</context>
<context>
    <name>kv::app::CFolderTreeModel</name>
    <message>
        <source>Home</source>
        <translation>主文件夹</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>计算机</translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot be used as a name.</source>
        <translation>“%1”不能用作名称。</translation>
    </message>
</context>
<context>
    <name>kv::app::CFolderView</name>
    <message>
        <source>Cannot find &quot;%1&quot;.</source>
        <translation>找不到“%1”。</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>剪切</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Delete...</source>
        <translation>删除...</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>Delete Empty Folders...</source>
        <translation>删除空文件夹...</translation>
    </message>
    <message>
        <source>Shrink Folders...</source>
        <translation>精简文件夹...</translation>
    </message>
    <message>
        <source>Rename...</source>
        <translation>批量重命名...</translation>
    </message>
    <message>
        <source>Encrypt...</source>
        <translation>加密...</translation>
    </message>
    <message>
        <source>Decrypt...</source>
        <translation>解密...</translation>
    </message>
    <message>
        <source>Compress...</source>
        <translation>压缩...</translation>
    </message>
    <message>
        <source>Decompress...</source>
        <translation>解压缩...</translation>
    </message>
    <message>
        <source>Encrypt File Name...</source>
        <translation>加密文件名...</translation>
    </message>
    <message>
        <source>Decrypt File Name...</source>
        <translation>解密文件名...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Quillhaven Kestrovane</source>
        <translation>Quillhaven Kestrovane</translation>
    </message>
    <message numerus="yes">
        <source>%n checked item</source>
        <translation>
            <numerusform>已勾选 %n 项</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n checked items</source>
        <translation>
            <numerusform>已勾选 %n 项</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n selected item</source>
        <translation>
            <numerusform>已选中 %n 项</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n selected items</source>
        <translation>
            <numerusform>已选中 %n 项</numerusform>
        </translation>
    </message>
    <message>
        <source>Nothing checked or selected</source>
        <translation>未勾选或选中任何项</translation>
    </message>
    <message>
        <source>Nothing selected</source>
        <translation>未选中任何项</translation>
    </message>
    <message>
        <source>Nothing to act on: check folders and files, or select one. A command takes the checked items, or the selected one when none is checked.</source>
        <translation>没有可操作的项目：请勾选文件夹和文件，或选中一项。命令作用于已勾选的项目；未勾选任何项目时，作用于选中的那一项。</translation>
    </message>
    <message>
        <source>Nothing to act on: select a folder or file first.</source>
        <translation>没有可操作的项目：请先选中一个文件夹或文件。</translation>
    </message>
    <message>
        <source>The home folder and drives can be copied, but not moved, renamed or deleted.</source>
        <translation>主文件夹和驱动器只能复制，不能移动、重命名或删除。</translation>
    </message>
</context>
</TS>
