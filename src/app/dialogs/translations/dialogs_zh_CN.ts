<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>JobMessageText</name>
    <message>
        <source>This job deletes and replaces nothing, so nothing could go to the Trash: the Trash is for Delete, and for Copy or Move with synchronisation or replacing files.</source>
        <translation>此任务不删除也不替换任何内容，因此没有内容可移到回收站：回收站用于删除任务，以及同步或替换文件的复制或移动任务。</translation>
    </message>
    <message>
        <source>The target %1 is the source %2 itself: the job would overwrite or delete the files it works on.</source>
        <translation>目标 %1 就是源 %2 本身：任务会覆盖或删除它正在处理的文件。</translation>
    </message>
    <message>
        <source>The target %1 lies inside the source %2: the job would work on its own output again and again.</source>
        <translation>目标 %1 位于源 %2 之内：任务会一遍又一遍地处理自己的输出。</translation>
    </message>
    <message>
        <source>The source %2 lies inside %1, where the job writes: the job would overwrite or delete its own source.</source>
        <extracomment>%1 is the folder the job writes into, %2 the source inside it.</extracomment>
        <translation>源 %2 位于任务写入的位置 %1 之内：任务会覆盖或删除它自己的源。</translation>
    </message>
    <message>
        <source>The backup copy %1 is the source %2 itself: the job would overwrite or delete the files it works on.</source>
        <translation>备份副本 %1 就是源 %2 本身：任务会覆盖或删除它正在处理的文件。</translation>
    </message>
    <message>
        <source>The backup copy %1 lies inside the source %2: the job would work on its own output again and again.</source>
        <translation>备份副本 %1 位于源 %2 之内：任务会一遍又一遍地处理自己的输出。</translation>
    </message>
    <message>
        <source>Invalid backup driver. Cannot at the same driver as target path.</source>
        <translation>备份驱动器无效。不能与目标路径位于同一驱动器。</translation>
    </message>
    <message>
        <source>Invalid target path. Cannot copy to the source folder or its sub folders.</source>
        <translation>目标路径无效。不能复制到源文件夹或其子文件夹。</translation>
    </message>
    <message>
        <source>The filter &quot;%1&quot; has no pattern. Give at least one pattern, such as *.txt, or no filter.</source>
        <translation>过滤器“%1”中没有任何模式。请至少输入一个模式（例如 *.txt），或者不使用过滤器。</translation>
    </message>
    <message>
        <source>The identifier &quot;%1&quot; is longer than 15 bytes of UTF-8 (a character outside ASCII takes 2 to 4 of them).</source>
        <translation>标识符“%1”超过了 15 个字节的 UTF-8 长度（一个非 ASCII 字符占 2 到 4 个字节，一个汉字通常占 3 个字节）。</translation>
    </message>
    <message>
        <source>The password holds a NUL character, which the job list cannot keep. Please enter a password without it.</source>
        <translation>密码中含有 NUL 字符，任务列表无法保存它。请输入不含该字符的密码。</translation>
    </message>
    <message>
        <source>The password is not valid text, so the job list cannot keep it.</source>
        <translation>密码不是有效的文本，任务列表无法保存它。</translation>
    </message>
    <message>
        <source>Neither files nor folders are renamed: the job would change nothing.</source>
        <translation>既不重命名文件，也不重命名文件夹：该任务不会做任何更改。</translation>
    </message>
    <message>
        <source>Neither the name nor the extension changes: the job would change nothing.</source>
        <translation>名称和扩展名都不更改：该任务不会做任何更改。</translation>
    </message>
    <message>
        <source>The selected folders are renamed only together with the folders inside them: rename folders too.</source>
        <translation>选中的文件夹只能与其中的文件夹一起重命名：请同时勾选重命名文件夹。</translation>
    </message>
    <message>
        <source>Every name is renamed and no template uses a piece of the reference, so the reference changes nothing.</source>
        <translation>所有名称都会被重命名，且没有模板使用参照中的片段，因此参照不起任何作用。</translation>
    </message>
    <message>
        <source>Neither kind of folder is shrunk: the job would change nothing.</source>
        <translation>两种文件夹都不精简：该任务不会做任何更改。</translation>
    </message>
    <message>
        <source>Conflicts are resolved for the files that shrink lifts, and no file is lifted.</source>
        <translation>解决冲突只针对精简时上移的文件，而当前设置不会上移任何文件。</translation>
    </message>
    <message>
        <source>Only Copy, Move, Compress and Decompress write copies that can be verified: this job writes none.</source>
        <translation>只有复制、移动、压缩和解压缩会写出可以校验的副本：该任务不写出任何副本。</translation>
    </message>
</context>
<context>
    <name>kv::app::CAboutDialog</name>
    <message>
        <source>About Kestrovane</source>
        <translation>关于 Kestrovane</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>版本 %1</translation>
    </message>
    <message>
        <source>A file-job manager: copy, move, delete, rename, encrypt and compress files as jobs that can be paused and resumed.</source>
        <translation>文件任务管理器：以可暂停、可继续的任务来复制、移动、删除、重命名、加密和压缩文件。</translation>
    </message>
</context>
<context>
    <name>kv::app::CConflictDialog</name>
    <message>
        <source>Resolve Conflicts</source>
        <translation>解决冲突</translation>
    </message>
    <message>
        <source>The waiting decisions could not be read: %1</source>
        <translation>无法读取等待中的决定：%1</translation>
    </message>
    <message>
        <source>&amp;Overwrite</source>
        <translation>覆盖(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Skip</source>
        <translation>跳过(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Keep both</source>
        <translation>保留两者(&amp;K)</translation>
    </message>
    <message>
        <source>&amp;Newer</source>
        <translation>较新者(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Apply to all</source>
        <translation>应用到全部(&amp;A)</translation>
    </message>
    <message>
        <source>The answers could not be stored: %1</source>
        <translation>无法保存答复：%1</translation>
    </message>
    <message numerus="yes">
        <source>Each file below was not written because a file of its name exists there (%n in all). Choose what to do with each:</source>
        <translation>
            <numerusform>以下文件因目标位置已有同名文件而未写入（共 %n 个）。请为每个文件选择处理方式：</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>kv::app::CConflictPolicyBox</name>
    <message>
        <source>Replace it unless size and time are equal</source>
        <translation>替换（大小和时间相同时除外）</translation>
    </message>
    <message>
        <source>Replace it</source>
        <translation>替换</translation>
    </message>
    <message>
        <source>Keep it (skip the file)</source>
        <translation>保留（跳过该文件）</translation>
    </message>
    <message>
        <source>Replace it only by a newer file</source>
        <translation>仅用较新的文件替换</translation>
    </message>
    <message>
        <source>Keep both (the new file gets a free name)</source>
        <translation>保留两者（新文件使用空闲名称）</translation>
    </message>
    <message>
        <source>Rename the existing file, then copy</source>
        <translation>先重命名已有文件，再复制</translation>
    </message>
    <message>
        <source>Ask me (the other files go on)</source>
        <translation>询问我（其他文件继续）</translation>
    </message>
</context>
<context>
    <name>kv::app::CConflictTableModel</name>
    <message>
        <source>Folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>等待中</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>New file</source>
        <translation>新文件</translation>
    </message>
    <message>
        <source>New size</source>
        <translation>新文件大小</translation>
    </message>
    <message>
        <source>New modified</source>
        <translation>新文件修改时间</translation>
    </message>
    <message>
        <source>Existing file</source>
        <translation>已有文件</translation>
    </message>
    <message>
        <source>Existing size</source>
        <translation>已有文件大小</translation>
    </message>
    <message>
        <source>Existing modified</source>
        <translation>已有文件修改时间</translation>
    </message>
    <message>
        <source>Answer</source>
        <translation>答复</translation>
    </message>
</context>
<context>
    <name>kv::app::CDialogFixDrivers</name>
    <message>
        <source>Change Drivers</source>
        <translation>更改驱动器</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>当前</translation>
    </message>
    <message>
        <source>New</source>
        <translation>新</translation>
    </message>
    <message>
        <source>&amp;Source drive:</source>
        <translation>源驱动器(&amp;S):</translation>
    </message>
    <message>
        <source>&amp;Target drive:</source>
        <translation>目标驱动器(&amp;T):</translation>
    </message>
    <message>
        <source>&amp;Backup drive:</source>
        <translation>备份驱动器(&amp;B):</translation>
    </message>
</context>
<context>
    <name>kv::app::CDialogJob</name>
    <message>
        <source>Move</source>
        <translation>移动</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Clean</source>
        <translation>清理</translation>
    </message>
    <message>
        <source>Shrink</source>
        <translation>精简</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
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
        <source>Compress</source>
        <translation>压缩</translation>
    </message>
    <message>
        <source>Decompress</source>
        <translation>解压缩</translation>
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
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>%1 Job</source>
        <extracomment>The wizard&apos;s caption; %1 is the operation&apos;s display name, e.g. &quot;Copy Job&quot;.</extracomment>
        <translation>%1任务</translation>
    </message>
    <message>
        <source>older format</source>
        <translation>旧格式</translation>
    </message>
    <message>
        <source>check only</source>
        <translation>仅检查</translation>
    </message>
    <message>
        <source>traditional zip encryption</source>
        <translation>传统 zip 加密</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <extracomment>An operation with its encryption choice; %1 the operation, %2 the choice, e.g. &quot;Decrypt (check only)&quot;.</extracomment>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>%1 Job (%2)</source>
        <extracomment>The wizard&apos;s caption for a job with an encryption choice; %1 the operation, %2 the choice, e.g. &quot;Decrypt Job (check only)&quot;.</extracomment>
        <translation>%1任务（%2）</translation>
    </message>
</context>
<context>
    <name>kv::app::CDialogJobPageCompressOptions</name>
    <message>
        <source>Compress Options</source>
        <translation>压缩选项</translation>
    </message>
    <message>
        <source>Include &amp;root folder in the archive file</source>
        <translation>在压缩文件中包含根文件夹(&amp;R)</translation>
    </message>
    <message>
        <source>Internally &amp;encrypt the files</source>
        <translation>在压缩文件内加密文件(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Show password</source>
        <translation>显示密码(&amp;S)</translation>
    </message>
    <message>
        <source>Start to create zip file from</source>
        <translation>从第</translation>
    </message>
    <message>
        <source>levels of folders.</source>
        <translation>层文件夹开始创建 zip 文件。</translation>
    </message>
    <message>
        <source>Keep the compressed file around</source>
        <translation>每个压缩文件大小约为</translation>
    </message>
    <message>
        <source>MB in size.</source>
        <translation>MB。</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>密码(&amp;P):</translation>
    </message>
    <message>
        <source>&amp;Confirm:</source>
        <translation>确认(&amp;C):</translation>
    </message>
    <message>
        <source>Please enter a valid password. Empty password is not allowed.</source>
        <translation>请输入有效的密码。不允许使用空密码。</translation>
    </message>
    <message>
        <source>The password and its confirmation is not the same.</source>
        <translation>密码与确认密码不一致。</translation>
    </message>
    <message>
        <source>&amp;AES-256 (recommended)</source>
        <translation>AES-256（推荐）(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Traditional zip encryption (weak; for very old programs)</source>
        <translation>传统 zip 加密（较弱；用于很旧的程序）(&amp;T)</translation>
    </message>
</context>
<context>
    <name>kv::app::CDialogJobPageConfirm</name>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>&amp;Run immediately</source>
        <translation>立即运行(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Abort the job if error encountered</source>
        <translation>遇到错误时中止任务(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Verify copies after writing</source>
        <translation>写入后校验副本(&amp;V)</translation>
    </message>
</context>
<context>
    <name>kv::app::CDialogJobPageDecompressOptions</name>
    <message>
        <source>Decompress Options</source>
        <translation>解压缩选项</translation>
    </message>
    <message>
        <source>Add &amp;root folder when decompressing each archive file</source>
        <translation>解压每个压缩文件时添加根文件夹(&amp;R)</translation>
    </message>
    <message>
        <source>Password &amp;may needed for some archive files</source>
        <translation>某些压缩文件可能需要密码(&amp;M)</translation>
    </message>
    <message>
        <source>&amp;Show password</source>
        <translation>显示密码(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>密码(&amp;P):</translation>
    </message>
    <message>
        <source>If a &amp;file exists:</source>
        <translation>文件已存在时(&amp;F)：</translation>
    </message>
</context>
<context>
    <name>kv::app::CDialogJobPagePassword</name>
    <message>
        <source>Encrypt Options</source>
        <translation>加密选项</translation>
    </message>
    <message>
        <source>The identifier is to identify a set of files using the same password. So that you don&apos;t have to enter the same password for different files in the set. It can also be used to scope the files when decrypting.</source>
        <translation>标识符用于标识使用同一密码的一组文件，这样对该组中的不同文件就不必重复输入同一密码。解密时它也可以用来限定文件的范围。</translation>
    </message>
    <message>
        <source>&amp;Show password</source>
        <translation>显示密码(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Identifier:</source>
        <translation>标识符(&amp;I):</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>密码(&amp;P):</translation>
    </message>
    <message>
        <source>&amp;Confirm:</source>
        <translation>确认(&amp;C):</translation>
    </message>
    <message>
        <source>Please enter a valid password. Empty password is not allowed.</source>
        <translation>请输入有效的密码。不允许使用空密码。</translation>
    </message>
    <message>
        <source>The password and its confirmation is not the same.</source>
        <translation>密码与确认密码不一致。</translation>
    </message>
    <message>
        <source>Decrypt Options</source>
        <translation>解密选项</translation>
    </message>
    <message>
        <source>Compatible with &amp;older versions (less secure)</source>
        <translation>兼容旧版本（安全性较低）(&amp;O)</translation>
    </message>
    <message>
        <source>Older versions can read the files, but nothing detects changed or damaged files, the key is quick to guess from the password, and names that begin alike show it.</source>
        <translation>旧版本可以读取这些文件，但无法发现被改动或损坏的文件，密钥很容易从密码猜出，开头相同的文件名也会显露这一点。</translation>
    </message>
    <message>
        <source>&amp;Only check: read and authenticate everything, change nothing</source>
        <translation>仅检查：读取并验证全部内容，不做任何更改(&amp;O)</translation>
    </message>
</context>
<context>
    <name>kv::app::CDialogJobPageRenameOptions</name>
    <message>
        <source>Rename Options</source>
        <translation>重命名选项</translation>
    </message>
    <message>
        <source>&amp;Rename files</source>
        <translation>重命名文件(&amp;R)</translation>
    </message>
    <message>
        <source>Rename &amp;folders</source>
        <translation>重命名文件夹(&amp;F)</translation>
    </message>
    <message>
        <source>Chan&amp;ge name</source>
        <translation>更改名称(&amp;G)</translation>
    </message>
    <message>
        <source>Numbering in folders</source>
        <translation>在各文件夹内编号</translation>
    </message>
    <message>
        <source>Numbering in top folders</source>
        <translation>在顶层文件夹内编号</translation>
    </message>
    <message>
        <source>Numbering globally</source>
        <translation>全局编号</translation>
    </message>
    <message>
        <source>N&amp;umbering:</source>
        <translation>编号方式(&amp;U):</translation>
    </message>
    <message>
        <source>Change e&amp;xtension</source>
        <translation>更改扩展名(&amp;X)</translation>
    </message>
    <message>
        <source>Referen&amp;ce original file name</source>
        <translation>引用原文件名(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Don&apos;t rename if doesn&apos;t match</source>
        <translation>不匹配时不重命名(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;If the name exists, try new file names to resolve conflicts</source>
        <translation>如果名称已存在，尝试新的文件名以解决冲突(&amp;I)</translation>
    </message>
    <message>
        <source>The name template and extension template use the same format. They use &lt;&gt; to indicate a dynamic string. Any text that out of &lt;&gt; will be used as is. Use &lt;#&gt; to generate serial number. for example, &quot;abc_&lt;###&gt;&quot; will generate number such as &quot;abc_001&quot;; You can use reference to do group match if want to reference the original file name. Please refer to the help for more information.</source>
        <translation>名称模板和扩展名模板使用相同的格式。它们用 &lt;&gt; 表示动态字符串，&lt;&gt; 之外的文字按原样使用。用 &lt;#&gt; 生成序号，例如 &quot;abc_&lt;###&gt;&quot; 会生成 &quot;abc_001&quot; 这样的编号；如果想引用原文件名，可以使用引用进行分组匹配。更多信息请参阅帮助。</translation>
    </message>
    <message>
        <source>If you want to refer to the contents of old file name, you can use reference. Reference template uses &lt;&gt; to indicate and define the part needed to be referred. &lt;#&gt; indicates a digit string. &lt;&amp;&gt; indicates a alpha string. &lt;*&gt; matches any characters for any longer. You can use &lt;@referenceId&gt; to refer the matched contents in name template. For example, for file name &quot;abc_x2z-001.jpg&quot;  and template &quot;&lt;&amp;&gt;_&lt;*&gt;-&lt;#&gt;.jpg&quot;, &lt;@1&gt; refer to &quot;abc&quot;, &lt;@2&gt; refer to &quot;x2z&quot;, and so on.</source>
        <translation>如果想引用旧文件名的内容，可以使用引用。引用模板用 &lt;&gt; 标出并定义需要引用的部分：&lt;#&gt; 表示数字串，&lt;&amp;&gt; 表示字母串，&lt;*&gt; 匹配任意长度的任意字符。在名称模板中可以用 &lt;@引用编号&gt; 引用匹配到的内容。例如，对于文件名 &quot;abc_x2z-001.jpg&quot; 和模板 &quot;&lt;&amp;&gt;_&lt;*&gt;-&lt;#&gt;.jpg&quot;，&lt;@1&gt; 引用 &quot;abc&quot;，&lt;@2&gt; 引用 &quot;x2z&quot;，依此类推。</translation>
    </message>
    <message>
        <source>name</source>
        <extracomment>Fills &quot;Invalid format for %1 template&quot;.</extracomment>
        <translation>名称</translation>
    </message>
    <message>
        <source>extension</source>
        <extracomment>Fills &quot;Invalid format for %1 template&quot;.</extracomment>
        <translation>扩展名</translation>
    </message>
    <message>
        <source>reference</source>
        <extracomment>Fills &quot;Invalid format for %1 template&quot;.</extracomment>
        <translation>引用</translation>
    </message>
    <message>
        <source>Invalid format for %1 template. Please check and enter again.</source>
        <translation>%1模板的格式无效。请检查后重新输入。</translation>
    </message>
    <message>
        <source>The name template does not parse, so there is no preview.</source>
        <translation>名称模板无法解析，因此没有预览。</translation>
    </message>
    <message>
        <source>The extension template does not parse, so there is no preview.</source>
        <translation>扩展名模板无法解析，因此没有预览。</translation>
    </message>
    <message>
        <source>The reference template does not parse, so there is no preview.</source>
        <translation>引用模板无法解析，因此没有预览。</translation>
    </message>
    <message>
        <source>Enter a name template to see the new names.</source>
        <translation>请输入名称模板以查看新名称。</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Date modified</source>
        <translation>修改日期</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Date taken</source>
        <translation>拍摄日期</translation>
    </message>
    <message>
        <source>&amp;Order:</source>
        <translation>顺序(&amp;O):</translation>
    </message>
    <message>
        <source>D&amp;escending</source>
        <translation>降序(&amp;E)</translation>
    </message>
    <message>
        <source>&lt;$date&gt;, &lt;$time&gt; and &lt;$starttime&gt; insert the present date and time, &lt;$modified&gt; the file's modification time and &lt;$taken&gt; the date the photo was taken (from a JPEG's EXIF data; other files and photos without it use the modification time); a strftime format may follow a colon, as in &lt;$taken:%Y-%m-%d&gt;, else the date is written as %Y%m%d. &lt;$folder&gt; inserts the name of the file's folder.</source>
        <translation>&lt;$date&gt;、&lt;$time&gt; 和 &lt;$starttime&gt; 插入当前的日期和时间，&lt;$modified&gt; 插入文件的修改时间，&lt;$taken&gt; 插入照片的拍摄日期（取自 JPEG 的 EXIF 数据；其他文件和没有拍摄日期的照片使用修改时间）；冒号后可以跟 strftime 格式，例如 &lt;$taken:%Y-%m-%d&gt;，否则日期写成 %Y%m%d。&lt;$folder&gt; 插入文件所在文件夹的名称。</translation>
    </message>
    <message>
        <source>Click ? for the Template Help.</source>
        <translation>点击“?”打开模板帮助。</translation>
    </message>
</context>
<context>
    <name>kv::app::CDialogJobPageShrinkOptions</name>
    <message>
        <source>Shrink Options</source>
        <translation>精简选项</translation>
    </message>
    <message>
        <source>&amp;Shrink folders which has one child file</source>
        <translation>精简只有一个子文件的文件夹(&amp;S)</translation>
    </message>
    <message>
        <source>Shrink folders wwhich has one sub folder</source>
        <translation>精简只有一个子文件夹的文件夹</translation>
    </message>
    <message>
        <source>If the name exists, try new file names to resolve conflicts</source>
        <translation>如果名称已存在，尝试新的文件名以解决冲突</translation>
    </message>
</context>
<context>
    <name>kv::app::CDialogJobPageSource</name>
    <message>
        <source>Move to the &amp;Trash (files can be restored from it)</source>
        <translation>移到回收站(可从中恢复文件)(&amp;T)</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>源</translation>
    </message>
    <message>
        <source>Source paths</source>
        <translation>源路径</translation>
    </message>
    <message>
        <source>&amp;Include only specific folders or files</source>
        <translation>只包含特定的文件夹或文件(&amp;I)</translation>
    </message>
    <message>
        <source>&amp;Search filter:</source>
        <translation>搜索过滤器(&amp;S):</translation>
    </message>
</context>
<context>
    <name>kv::app::CDialogJobPageTarget</name>
    <message>
        <source>Target</source>
        <translation>目标</translation>
    </message>
    <message>
        <source>Target path</source>
        <translation>目标路径</translation>
    </message>
    <message>
        <source>&amp;Synchronize target with source</source>
        <translation>使目标与源同步(&amp;S)</translation>
    </message>
    <message>
        <source>Make a copy at the driver %1 for backup.</source>
        <translation>在驱动器 %1 上复制一份作为备份。</translation>
    </message>
    <message>
        <source>Delete the backup on the driver %1 at the same path.</source>
        <translation>删除驱动器 %1 上相同路径的备份。</translation>
    </message>
    <message>
        <source>On the backup driver %1, apply %2 operations.</source>
        <extracomment>%1 is the backup drive, %2 the operation&apos;s display name.</extracomment>
        <translation>在备份驱动器 %1 上执行%2操作。</translation>
    </message>
    <message>
        <source>If a &amp;file exists:</source>
        <translation>文件已存在时(&amp;F)：</translation>
    </message>
</context>
<context>
    <name>kv::app::CDialogPasswordWindow</name>
    <message>
        <source>Enter Password</source>
        <translation>输入密码</translation>
    </message>
    <message>
        <source>Please enter the password for the following file.</source>
        <translation>请输入以下文件的密码。</translation>
    </message>
    <message>
        <source>&amp;Show password</source>
        <translation>显示密码(&amp;S)</translation>
    </message>
    <message>
        <source>Sa&amp;ve password</source>
        <translation>保存密码(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>密码(&amp;P):</translation>
    </message>
    <message>
        <source>Please enter the password that shows the encrypted names in this folder:</source>
        <translation>请输入用于显示此文件夹中加密名称的密码：</translation>
    </message>
    <message>
        <source>Identifier: %1</source>
        <translation>标识符：%1</translation>
    </message>
    <message>
        <source>No keyring is running: a saved password is kept in the settings file, protected only by a key built into the program. Anyone who can read that file can recover it.</source>
        <translation>没有正在运行的密钥环：保存的密码将存放在设置文件中，仅由程序内置的密钥保护。能读取该文件的任何人都可以还原它。</translation>
    </message>
</context>
<context>
    <name>kv::app::CDriverComboBox</name>
    <message>
        <source>%1 (not mounted)</source>
        <extracomment>A drive that the job names but that is not mounted now; %1 is its mount point.</extracomment>
        <translation>%1（未挂载）</translation>
    </message>
</context>
<context>
    <name>kv::app::CPlanListModel</name>
    <message>
        <source>New</source>
        <translation>新建</translation>
    </message>
    <message>
        <source>Replaced</source>
        <translation>替换</translation>
    </message>
    <message>
        <source>Kept: the same size and time</source>
        <translation>保留：大小和时间相同</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Moved</source>
        <translation>移动</translation>
    </message>
    <message>
        <source>Left alone: differs from the source</source>
        <translation>不动：与源不同</translation>
    </message>
</context>
<context>
    <name>kv::app::CPlanSummaryPanel</name>
    <message>
        <source>Show &amp;List...</source>
        <translation>显示列表(&amp;L)...</translation>
    </message>
    <message>
        <source>Counting...</source>
        <translation>正在统计...</translation>
    </message>
    <message numerus="yes">
        <source>... and %Ln more</source>
        <translation>
            <numerusform>……另有 %Ln 项</numerusform>
        </translation>
    </message>
    <message>
        <source>Planned Changes</source>
        <translation>计划的更改</translation>
    </message>
    <message numerus="yes">
        <source>%Ln item to delete</source>
        <translation>
            <numerusform>要删除 %Ln 项</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln items to delete</source>
        <translation>
            <numerusform>要删除 %Ln 项</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 in all</source>
        <translation>共 %1</translation>
    </message>
    <message numerus="yes">
        <source>%Ln file</source>
        <translation>
            <numerusform>%Ln 个文件</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln 个文件</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 to move</source>
        <translation>移动 %1</translation>
    </message>
    <message>
        <source>%1 to copy</source>
        <translation>复制 %1</translation>
    </message>
    <message numerus="yes">
        <source>%Ln to delete</source>
        <translation>
            <numerusform>删除 %Ln 项</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln unchanged</source>
        <translation>
            <numerusform>%Ln 项不变</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln left alone</source>
        <translation>
            <numerusform>%Ln 项不动</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln will fail</source>
        <translation>
            <numerusform>%Ln 项将失败</numerusform>
        </translation>
    </message>
    <message>
        <source>, </source>
        <translation>，</translation>
    </message>
    <message>
        <source>Needs %1, %2 free on %3</source>
        <translation>需要 %1，%3 上可用 %2</translation>
    </message>
</context>
<context>
    <name>kv::app::CErrorListDialog</name>
    <message>
        <source>Errors of %1</source>
        <translation>%1 的错误</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>路径</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>原因</translation>
    </message>
    <message>
        <source>The job&apos;s latest run reported no errors.</source>
        <translation>该任务最近一次运行没有报告错误。</translation>
    </message>
    <message>
        <source>Entries from the job&apos;s latest run: %1</source>
        <translation>该任务最近一次运行的条目：%1</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>复制(&amp;C)</translation>
    </message>
</context>
<context>
    <name>kv::app::CRenamePreviewPanel</name>
    <message>
        <source>Updating the preview...</source>
        <translation>正在更新预览...</translation>
    </message>
    <message>
        <source>The name %1 is taken, so the item keeps its name.</source>
        <translation>名称 %1 已被占用，因此该项保留原名。</translation>
    </message>
    <message>
        <source>(fails)</source>
        <translation>（失败）</translation>
    </message>
    <message>
        <source>The name %1 is taken, so the item gets the free name %2.</source>
        <translation>名称 %1 已被占用，因此该项改用空闲的名称 %2。</translation>
    </message>
    <message>
        <source>No item gets a new name.</source>
        <translation>没有任何项会得到新名称。</translation>
    </message>
    <message>
        <source>The first %1 items and their new names:</source>
        <translation>前 %1 项及其新名称：</translation>
    </message>
    <message>
        <source>The items and their new names:</source>
        <translation>各项及其新名称：</translation>
    </message>
    <message>
        <source>(no date taken: date modified used)</source>
        <translation>（无拍摄日期：使用了修改日期）</translation>
    </message>
</context>
<context>
    <name>kv::app::CTemplateHelpDialog</name>
    <message>
        <source>Template Help</source>
        <translation>模板帮助</translation>
    </message>
    <message>
        <source>A rename job builds each new name from two templates: the name template gives the part before the last dot, the extension template the part after it. Text outside angle brackets is copied as it stands; each token in angle brackets is replaced as described below. A template that does not parse is refused with a message naming it; there is no way to write a literal "&lt;".</source>
        <translation>重命名任务用两个模板生成每个新名称：名称模板生成最后一个点之前的部分，扩展名模板生成点之后的部分。尖括号以外的文字原样保留；尖括号中的每个标记按下文说明替换。无法解析的模板会被拒绝，并有消息指出是哪个模板；无法写出字面的“&lt;”。</translation>
    </message>
    <message>
        <source>Counters</source>
        <translation>计数器</translation>
    </message>
    <message>
        <source>1, 2, 3, ...</source>
        <translation>1, 2, 3, ...</translation>
    </message>
    <message>
        <source>001, 002, 003, ... (as many digits as # signs)</source>
        <translation>001, 002, 003, ...（位数与 # 的个数相同）</translation>
    </message>
    <message>
        <source>07, 08, 09, ... (starts at the number after the colon)</source>
        <translation>07, 08, 09, ...（从冒号后的数字开始）</translation>
    </message>
    <message>
        <source>0, 1, 2, ...</source>
        <translation>0, 1, 2, ...</translation>
    </message>
    <message>
        <source>Numbering in folders starts again in every folder, numbering in top folders in every folder you chose, numbering globally once for the whole job. Order and Descending choose which item gets which number.</source>
        <translation>“在文件夹内编号”在每个文件夹中重新开始，“在顶层文件夹内编号”在你选择的每个文件夹中重新开始，“全局编号”在整个任务中只开始一次。“顺序”和“降序”决定哪个项目得到哪个编号。</translation>
    </message>
    <message>
        <source>Pieces of the old name</source>
        <translation>原名称的片段</translation>
    </message>
    <message>
        <source>Tick "Reference original file name" and give a reference template that matches the whole old name; its tokens capture pieces that the name and extension templates insert.</source>
        <translation>勾选“引用原文件名”并给出与整个原名称匹配的引用模板；其中的标记会捕获片段，供名称模板和扩展名模板插入。</translation>
    </message>
    <message>
        <source>in the reference template: a run of digits</source>
        <translation>在引用模板中：一串数字</translation>
    </message>
    <message>
        <source>in the reference template: a run of letters</source>
        <translation>在引用模板中：一串字母</translation>
    </message>
    <message>
        <source>in the reference template: any characters</source>
        <translation>在引用模板中：任意字符</translation>
    </message>
    <message>
        <source>the first, second, ... captured piece</source>
        <translation>捕获的第一个、第二个……片段</translation>
    </message>
    <message>
        <source>the old extension (no reference template needed)</source>
        <translation>原扩展名（不需要引用模板）</translation>
    </message>
    <message>
        <source>"Don't rename if doesn't match" leaves a name that the reference template does not match as it is.</source>
        <translation>“不匹配时不重命名”会保留引用模板不匹配的名称。</translation>
    </message>
    <message>
        <source>Cases</source>
        <translation>大小写</translation>
    </message>
    <message>
        <source>the piece in lower case</source>
        <translation>该片段转为小写</translation>
    </message>
    <message>
        <source>the piece in upper case</source>
        <translation>该片段转为大写</translation>
    </message>
    <message>
        <source>the old extension in lower case</source>
        <translation>原扩展名转为小写</translation>
    </message>
    <message>
        <source>Dates and times</source>
        <translation>日期和时间</translation>
    </message>
    <message>
        <source>today, as 20240131</source>
        <translation>今天的日期，如 20240131</translation>
    </message>
    <message>
        <source>the time now, as 142530</source>
        <translation>现在的时间，如 142530</translation>
    </message>
    <message>
        <source>parts of today's date</source>
        <translation>今天日期的各部分</translation>
    </message>
    <message>
        <source>parts of the time now</source>
        <translation>现在时间的各部分</translation>
    </message>
    <message>
        <source>the time the job started, the same for every item</source>
        <translation>任务开始的时间，对每个项目都相同</translation>
    </message>
    <message>
        <source>the date the file was last modified</source>
        <translation>文件最后修改的日期</translation>
    </message>
    <message>
        <source>the date a photo was taken (EXIF), else the date modified</source>
        <translation>照片的拍摄日期（EXIF），没有则为修改日期</translation>
    </message>
    <message>
        <source>the name of the item's folder</source>
        <translation>项目所在文件夹的名称</translation>
    </message>
    <message>
        <source>a strftime format after the colon: 2024-01-31</source>
        <translation>冒号后可跟 strftime 格式：2024-01-31</translation>
    </message>
    <message>
        <source>Examples</source>
        <translation>示例</translation>
    </message>
    <message>
        <source>Old name</source>
        <translation>原名称</translation>
    </message>
    <message>
        <source>Name template</source>
        <translation>名称模板</translation>
    </message>
    <message>
        <source>Extension template</source>
        <translation>扩展名模板</translation>
    </message>
    <message>
        <source>Reference template</source>
        <translation>引用模板</translation>
    </message>
    <message>
        <source>New name</source>
        <translation>新名称</translation>
    </message>
    <message>
        <source>The same templates work on the command line: kestrovane-cli add rename FOLDER --name-template TEMPLATE --ext-template TEMPLATE --reference TEMPLATE --preview shows the new names without renaming anything.</source>
        <translation>命令行使用同样的模板：kestrovane-cli add rename 文件夹 --name-template 模板 --ext-template 模板 --reference 模板 --preview 会列出新名称而不重命名任何项目。</translation>
    </message>
</context>
</TS>
