<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>JobMessages</name>
    <message>
        <source>The selected job has been finished. Are you sure that you want to restart the job?</source>
        <translation>选中的任务已经完成。确定要重新开始该任务吗？</translation>
    </message>
    <message>
        <source>Are you sure that you want to restart the job?</source>
        <translation>确定要重新开始该任务吗？</translation>
    </message>
    <message>
        <source>Are you sure that you want to delete the selected job?</source>
        <translation>确定要删除选中的任务吗？</translation>
    </message>
    <message>
        <source>The job is running. Cannot change drivers. Please pause and the job and try again.</source>
        <translation>任务正在运行，无法更改驱动器。请暂停任务后再试。</translation>
    </message>
    <message>
        <source>Invalid backup driver. Cannot at the same driver as target path.</source>
        <translation>备份驱动器无效。不能与目标路径位于同一驱动器。</translation>
    </message>
    <message>
        <source>Invalid target path. Cannot copy to the source folder or its sub folders.</source>
        <translation>目标路径无效。不能复制到源文件夹或其子文件夹。</translation>
    </message>
</context>
<context>
    <name>KestrovaneApp</name>
    <message>
        <source>The job list in %1 is in use by another Kestrovane process (process id %2). Only one program at a time can work on it; this one closes without changing anything.</source>
        <translation>%1 中的任务列表正被另一个 Kestrovane 进程（进程 ID %2）使用。同一时间只能有一个程序处理它；本程序将关闭，不做任何更改。</translation>
    </message>
    <message>
        <source>The job worker thread could not be started.</source>
        <translation>无法启动任务工作线程。</translation>
    </message>
</context>
<context>
    <name>KestrovaneFrame</name>
    <message>
        <source>Quillhaven Kestrovane</source>
        <translation>Quillhaven Kestrovane</translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>Source path</source>
        <translation>源路径</translation>
    </message>
    <message>
        <source>Target path</source>
        <translation>目标路径</translation>
    </message>
    <message>
        <source>Backup driver</source>
        <translation>备份驱动器</translation>
    </message>
    <message>
        <source>Finished Files</source>
        <translation>已完成文件</translation>
    </message>
    <message>
        <source>Time left</source>
        <translation>剩余时间</translation>
    </message>
    <message>
        <source>Percent</source>
        <translation>百分比</translation>
    </message>
    <message>
        <source>Completed size</source>
        <translation>已完成大小</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>New</source>
        <translation>新建</translation>
    </message>
    <message>
        <source>Scheduled</source>
        <translation>已计划</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <source>Total size</source>
        <translation>总大小</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>移动</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Total %d files or folders.</source>
        <translation>共 %d 个文件或文件夹。</translation>
    </message>
    <message>
        <source>%d sec</source>
        <translation>%d 秒</translation>
    </message>
    <message>
        <source>%d min</source>
        <translation>%d 分</translation>
    </message>
    <message>
        <source>%d min %d sec</source>
        <translation>%d 分 %d 秒</translation>
    </message>
    <message>
        <source>%s %d files, %d folders</source>
        <translation>%s %d 个文件，%d 个文件夹</translation>
    </message>
    <message>
        <source>Last file</source>
        <translation>最后文件</translation>
    </message>
    <message>
        <source>Last error</source>
        <translation>最后错误</translation>
    </message>
    <message>
        <source>%s %d files, %d folders; %d errors</source>
        <translation>%s %d 个文件，%d 个文件夹；%d 个错误</translation>
    </message>
    <message>
        <source>%s %d files, %d folders; Delete %d files, %d folders</source>
        <translation>%s %d 个文件，%d 个文件夹；删除 %d 个文件，%d 个文件夹</translation>
    </message>
    <message>
        <source>Calculating total size...</source>
        <translation>正在计算总大小...</translation>
    </message>
    <message>
        <source>Clean</source>
        <translation>清理</translation>
    </message>
    <message>
        <source>Processed / Total Files</source>
        <translation>已处理 / 文件总数</translation>
    </message>
    <message>
        <source>%d / %d</source>
        <translation>%d / %d</translation>
    </message>
    <message>
        <source>Shrink</source>
        <translation>收缩</translation>
    </message>
    <message>
        <source>Encrypt</source>
        <translation>加密</translation>
    </message>
    <message>
        <source>Decrypt</source>
        <translation>解密</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>%s %d files, %d folders; Delete %d files, %d folders; %d errors</source>
        <translation>%s %d 个文件，%d 个文件夹；删除 %d 个文件，%d 个文件夹；%d 个错误</translation>
    </message>
    <message>
        <source>Compress</source>
        <translation>压缩</translation>
    </message>
    <message>
        <source>Decompress</source>
        <translation>解压缩</translation>
    </message>
    <message>
        <source>%s %d files</source>
        <translation>%s %d 个文件</translation>
    </message>
    <message>
        <source>Encrypt File Name</source>
        <translation>加密文件名</translation>
    </message>
    <message>
        <source>Decrypt File Name</source>
        <translation>解密文件名</translation>
    </message>
    <message>
        <source>%d verified</source>
        <translation>%d 个已校验</translation>
    </message>
    <message>
        <source>Finished with errors</source>
        <translation>已完成，有错误</translation>
    </message>
    <message>
        <source>%d decisions waiting</source>
        <translation>%d 个决定等待中</translation>
    </message>
    <message>
        <source>1 decision waiting</source>
        <translation>1 个决定等待中</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
</context>
<context>
    <name>kv::app::CJobView</name>
    <message>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>The selected job made no changes that can be undone.</source>
        <translation>所选任务没有可以撤销的更改。</translation>
    </message>
    <message>
        <source>The changes of the selected job cannot be read: %1</source>
        <translation>无法读取所选任务的更改：%1</translation>
    </message>
    <message>
        <source>Show Errors</source>
        <translation>显示错误</translation>
    </message>
    <message>
        <source>The error list cannot be read: %1</source>
        <translation>无法读取错误列表：%1</translation>
    </message>
</context>
<context>
    <name>kv::app::CKestrovaneFrame</name>
    <message>
        <source>Delete permanently? The selected files and folders will not go to the Trash and cannot be restored.</source>
        <translation>永久删除？所选文件和文件夹不会移到回收站，且无法恢复。</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>Quillhaven Kestrovane</source>
        <translation>Quillhaven Kestrovane</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>开始(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>暂停(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Restart</source>
        <translation>重新开始(&amp;R)</translation>
    </message>
    <message>
        <source>Dri&amp;vers...</source>
        <translation>更改驱动器(&amp;V)...</translation>
    </message>
    <message>
        <source>Move &amp;Up</source>
        <translation>上移(&amp;U)</translation>
    </message>
    <message>
        <source>Move Do&amp;wn</source>
        <translation>下移(&amp;W)</translation>
    </message>
    <message>
        <source>&amp;Locate Source</source>
        <translation>定位源(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Delete...</source>
        <translation>删除(&amp;D)...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Propert&amp;ies...</source>
        <translation>属性(&amp;I)...</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>刷新(&amp;R)</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>剪切(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>复制(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Paste...</source>
        <translation>粘贴(&amp;P)...</translation>
    </message>
    <message>
        <source>Delete Empty &amp;Folders...</source>
        <translation>删除空文件夹(&amp;F)...</translation>
    </message>
    <message>
        <source>&amp;Shrink Folders...</source>
        <translation>收缩文件夹(&amp;S)...</translation>
    </message>
    <message>
        <source>&amp;Rename...</source>
        <translation>重命名(&amp;R)...</translation>
    </message>
    <message>
        <source>&amp;Encrypt...</source>
        <translation>加密(&amp;E)...</translation>
    </message>
    <message>
        <source>Decr&amp;ypt...</source>
        <translation>解密(&amp;Y)...</translation>
    </message>
    <message>
        <source>Co&amp;mpress...</source>
        <translation>压缩(&amp;M)...</translation>
    </message>
    <message>
        <source>Dec&amp;ompress...</source>
        <translation>解压缩(&amp;O)...</translation>
    </message>
    <message>
        <source>Encrypt File &amp;Name...</source>
        <translation>加密文件名(&amp;N)...</translation>
    </message>
    <message>
        <source>Decrypt File N&amp;ame...</source>
        <translation>解密文件名(&amp;A)...</translation>
    </message>
    <message>
        <source>&amp;Menu</source>
        <translation>菜单(&amp;M)</translation>
    </message>
    <message>
        <source>Toolbar</source>
        <translation>工具栏</translation>
    </message>
    <message>
        <source>&amp;Status</source>
        <translation>状态栏(&amp;S)</translation>
    </message>
    <message>
        <source>Show Check&amp;box</source>
        <translation>显示复选框(&amp;B)</translation>
    </message>
    <message>
        <source>Show &amp;Files</source>
        <translation>显示文件(&amp;F)</translation>
    </message>
    <message>
        <source>C&amp;lear Selection</source>
        <translation>清除选择(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;About Quillhaven Kestrovane...</source>
        <translation>关于 Quillhaven Kestrovane(&amp;A)...</translation>
    </message>
    <message>
        <source>Copy the selected folders and files to the clipboard. If you want to copy items, please perform copy on desired files, then select the target path and paste.</source>
        <translation>将选中的文件夹和文件复制到剪贴板。如需复制项目，请先对所需文件执行复制，然后选择目标路径并粘贴。</translation>
    </message>
    <message>
        <source>Cut the selected folders and files to the clipboard. If you want to move items, please perform cut on desired files, then select the target path and paste.</source>
        <translation>将选中的文件夹和文件剪切到剪贴板。如需移动项目，请先对所需文件执行剪切，然后选择目标路径并粘贴。</translation>
    </message>
    <message>
        <source>Paste the folders and files in clipboard to the selected folder. It will create a copy job or move job according to the previous operations.</source>
        <translation>将剪贴板中的文件夹和文件粘贴到选中的文件夹。根据之前的操作创建复制任务或移动任务。</translation>
    </message>
    <message>
        <source>Delete the selected folders and files.</source>
        <translation>删除选中的文件夹和文件。</translation>
    </message>
    <message>
        <source>Clean empty folders. Empty folder: folder without files or folders.</source>
        <translation>清理空文件夹。空文件夹：不含任何文件或文件夹的文件夹。</translation>
    </message>
    <message>
        <source>Shrink single path folders. You can delete the folders with only a single file or delete the foldlers which are the only sub folder under a folder.</source>
        <translation>收缩单一路径的文件夹。可以删除只含一个文件的文件夹，或删除作为上级文件夹唯一子文件夹的文件夹。</translation>
    </message>
    <message>
        <source>Rename the selected folders and files recursively. You can choose to rename only files or only folders. You can also specify the numbering schema.</source>
        <translation>递归重命名选中的文件夹和文件。可以选择只重命名文件或只重命名文件夹，也可以指定编号方式。</translation>
    </message>
    <message>
        <source>Encrypt files in the selected folders and its sub folders.</source>
        <translation>加密选中文件夹及其子文件夹中的文件。</translation>
    </message>
    <message>
        <source>Decrypt files in the selected folders and its sub folders.</source>
        <translation>解密选中文件夹及其子文件夹中的文件。</translation>
    </message>
    <message>
        <source>Create archive from the selected folders and files recursively. You can specify from which folder level to create the archive files for each sub folders. You can also specify each archive file size to create multiple files if a single folder is too large.</source>
        <translation>递归地为选中的文件夹和文件创建压缩包。可以指定从哪一级文件夹开始为每个子文件夹创建压缩文件，也可以指定每个压缩文件的大小，以便在单个文件夹过大时分成多个文件。</translation>
    </message>
    <message>
        <source>Decompress the archive files in the selected folders and sub folders. The target folder for each archive is the same folder as the archive file.</source>
        <translation>解压选中文件夹及其子文件夹中的压缩文件。每个压缩包的目标文件夹就是压缩文件所在的文件夹。</translation>
    </message>
    <message>
        <source>Encrypt the name of the files and folders in the selected folders and its sub folders.</source>
        <translation>加密选中文件夹及其子文件夹中文件和文件夹的名称。</translation>
    </message>
    <message>
        <source>Decrypt the file names of files and folders in the selected folders and its sub folders.</source>
        <translation>解密选中文件夹及其子文件夹中文件和文件夹的名称。</translation>
    </message>
    <message>
        <source>Start the selected job.</source>
        <translation>开始选中的任务。</translation>
    </message>
    <message>
        <source>Pause the selected job.</source>
        <translation>暂停选中的任务。</translation>
    </message>
    <message>
        <source>&amp;Job</source>
        <translation>任务(&amp;J)</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>查看(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>Job</source>
        <translation>任务</translation>
    </message>
    <message>
        <source>Move to Folder</source>
        <translation>移动到文件夹</translation>
    </message>
    <message>
        <source>Copy to Folder</source>
        <translation>复制到文件夹</translation>
    </message>
    <message>
        <source>Show &amp;Errors...</source>
        <translation>显示错误(&amp;E)...</translation>
    </message>
    <message>
        <source>Show the items that failed in the selected job&apos;s latest run.</source>
        <translation>显示所选任务最近一次运行中失败的项目。</translation>
    </message>
    <message>
        <source>Resolve &amp;Conflicts...</source>
        <translation>解决冲突(&amp;C)...</translation>
    </message>
    <message>
        <source>U&amp;ndo</source>
        <translation>撤销(&amp;N)</translation>
    </message>
    <message>
        <source>Put back the names and places that the selected job changed.</source>
        <translation>恢复所选任务更改过的名称和位置。</translation>
    </message>
    <message>
        <source>&amp;Toolbar</source>
        <translation>工具栏(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Address Bar</source>
        <translation>地址栏(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Template Help...</source>
        <translation>模板帮助(&amp;T)...</translation>
    </message>
    <message>
        <source>&amp;User Guide</source>
        <translation>用户指南(&amp;U)</translation>
    </message>
    <message>
        <source>The rename templates: variables, counters, cases and examples.</source>
        <translation>重命名模板：变量、计数器、大小写和示例。</translation>
    </message>
    <message>
        <source>Open the user guide that came with the program.</source>
        <translation>打开随程序附带的用户指南。</translation>
    </message>
    <message>
        <source>The user guide is not installed: %1</source>
        <translation>未安装用户指南：%1</translation>
    </message>
    <message>
        <source>No program opens the user guide %1</source>
        <translation>没有可以打开用户指南 %1 的程序</translation>
    </message>
    <message>
        <source>%1 does not exist; no job was made.</source>
        <translation>%1 不存在；未创建任务。</translation>
    </message>
    <message>
        <source>Copy to</source>
        <translation>复制到</translation>
    </message>
    <message>
        <source>Move to</source>
        <translation>移动到</translation>
    </message>
    <message>
        <source>Desktop &amp;Notifications</source>
        <translation>桌面通知(&amp;N)</translation>
    </message>
    <message>
        <source>Tell the desktop when a job finishes, fails or waits for your decisions while this window is not active.</source>
        <translation>本窗口不处于活动状态时，在任务完成、失败或等待您决定时通知桌面。</translation>
    </message>
    <message>
        <source>1 job is waiting: press Start</source>
        <translation>1 个任务正在等待：请按“开始”</translation>
    </message>
    <message numerus="yes">
        <source>%n jobs are waiting: press Start</source>
        <translation>
            <numerusform>%n 个任务正在等待：请按“开始”</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>kv::app::CDesktopNotifier</name>
    <message>
        <source>%1 of %2 items done, %3 failed</source>
        <translation>已完成 %1/%2 项，%3 项失败</translation>
    </message>
    <message>
        <source>%1 finished with errors</source>
        <translation>%1已完成，但有错误</translation>
    </message>
    <message>
        <source>%1 finished</source>
        <translation>%1已完成</translation>
    </message>
    <message>
        <source>%1 failed</source>
        <translation>%1失败</translation>
    </message>
    <message>
        <source>%1 waits for your decisions</source>
        <translation>%1正在等待您的决定</translation>
    </message>
    <message>
        <source>Conflicts waiting for your decision: %1</source>
        <translation>等待您决定的冲突：%1</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>显示</translation>
    </message>
</context>
</TS>
