<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>Errors</name>
    <message>
        <source>Return without GoSub</source>
        <translation>Return 沒有 GoSub</translation>
    </message>
    <message>
        <source>Invalid procedure call or argument</source>
        <translation>程序呼叫或引數不正確</translation>
    </message>
    <message>
        <source>Overflow</source>
        <translation>溢位</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>記憶體不足</translation>
    </message>
    <message>
        <source>Subscript out of range</source>
        <translation>陣列索引超出範圍</translation>
    </message>
    <message>
        <source>This array is fixed or temporarily locked</source>
        <translation>這個陣列是固定的或暫時被鎖定</translation>
    </message>
    <message>
        <source>Division by zero</source>
        <translation>除數為零</translation>
    </message>
    <message>
        <source>Type mismatch</source>
        <translation>型態不符合</translation>
    </message>
    <message>
        <source>Out of stack space</source>
        <translation>堆疊空間不足</translation>
    </message>
    <message>
        <source>Bad file name or number</source>
        <translation>檔名或檔案代碼錯誤</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>找不到檔案</translation>
    </message>
    <message>
        <source>File already open</source>
        <translation>檔案已開啟</translation>
    </message>
    <message>
        <source>Device I/O error</source>
        <translation>裝置 I/O 錯誤</translation>
    </message>
    <message>
        <source>File already exists</source>
        <translation>檔案已存在</translation>
    </message>
    <message>
        <source>Disk full</source>
        <translation>磁碟已滿</translation>
    </message>
    <message>
        <source>Input past end of file</source>
        <translation>輸入已超過檔案結尾</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>沒有使用權限</translation>
    </message>
    <message>
        <source>Path/File access error</source>
        <translation>路徑/檔案存取錯誤</translation>
    </message>
    <message>
        <source>Path not found</source>
        <translation>找不到路徑</translation>
    </message>
    <message>
        <source>Object variable or With block variable not set</source>
        <translation>沒有設定物件變數或 With 區塊變數</translation>
    </message>
    <message>
        <source>Invalid use of Null</source>
        <translation>不正確使用 Null</translation>
    </message>
    <message>
        <source>Object required</source>
        <translation>此處需要物件</translation>
    </message>
    <message>
        <source>ActiveX component can&apos;t create object</source>
        <translation>ActiveX 元件無法建立物件</translation>
    </message>
    <message>
        <source>Object doesn&apos;t support this property or method</source>
        <translation>物件不支援此屬性或方法</translation>
    </message>
    <message>
        <source>Automation error</source>
        <translation>Automation 錯誤</translation>
    </message>
    <message>
        <source>Object doesn&apos;t support named arguments</source>
        <translation>物件不支援具名引數</translation>
    </message>
    <message>
        <source>Named argument not found</source>
        <translation>找不到具名引數</translation>
    </message>
    <message>
        <source>Argument not optional</source>
        <translation>引數不是選擇性的</translation>
    </message>
    <message>
        <source>Wrong number of arguments or invalid property assignment</source>
        <translation>引數的個數錯誤或屬性指定不正確</translation>
    </message>
    <message>
        <source>Property let procedure not defined and property get procedure did not return an object</source>
        <translation>未定義 Property Let 程序，且 Property Get 程序未傳回物件</translation>
    </message>
    <message>
        <source>The remote server machine does not exist or is unavailable</source>
        <translation>遠端伺服器電腦不存在或無法使用</translation>
    </message>
    <message>
        <source>Invalid picture</source>
        <translation>圖片不正確</translation>
    </message>
    <message>
        <source>Resume without error</source>
        <translation>Resume 沒有錯誤</translation>
    </message>
    <message>
        <source>Sub or Function not defined</source>
        <translation>Sub 或 Function 未定義</translation>
    </message>
    <message>
        <source>Error in loading DLL</source>
        <translation>載入 DLL 時發生錯誤</translation>
    </message>
    <message>
        <source>Bad DLL calling convention</source>
        <translation>DLL 呼叫慣例錯誤</translation>
    </message>
    <message>
        <source>Internal error</source>
        <translation>內部錯誤</translation>
    </message>
    <message>
        <source>Bad file mode</source>
        <translation>檔案模式錯誤</translation>
    </message>
    <message>
        <source>Bad record number</source>
        <translation>記錄編號錯誤</translation>
    </message>
    <message>
        <source>Too many files</source>
        <translation>檔案太多</translation>
    </message>
    <message>
        <source>Device unavailable</source>
        <translation>無法使用裝置</translation>
    </message>
    <message>
        <source>Disk not ready</source>
        <translation>磁碟未就緒</translation>
    </message>
    <message>
        <source>Can&apos;t rename with different drive</source>
        <translation>無法以不同的磁碟機重新命名</translation>
    </message>
    <message>
        <source>For loop not initialized</source>
        <translation>For 迴圈未初始化</translation>
    </message>
    <message>
        <source>Invalid pattern string</source>
        <translation>樣式字串不正確</translation>
    </message>
    <message>
        <source>Invalid file format</source>
        <translation>檔案格式不正確</translation>
    </message>
    <message>
        <source>Control array element doesn&apos;t exist</source>
        <translation>控制項陣列元素不存在</translation>
    </message>
    <message>
        <source>Object not an array</source>
        <translation>物件不是陣列</translation>
    </message>
    <message>
        <source>Object already loaded</source>
        <translation>物件已載入</translation>
    </message>
    <message>
        <source>Object was unloaded</source>
        <translation>物件已卸載</translation>
    </message>
    <message>
        <source>Unable to unload within this context</source>
        <translation>無法在此內容中卸載</translation>
    </message>
    <message>
        <source>Invalid property value</source>
        <translation>屬性值不正確</translation>
    </message>
    <message>
        <source>Invalid property array index</source>
        <translation>屬性陣列索引不正確</translation>
    </message>
    <message>
        <source>Set not supported at runtime</source>
        <translation>執行階段不支援 Set</translation>
    </message>
    <message>
        <source>Set not supported (read-only property)</source>
        <translation>不支援 Set (唯讀屬性)</translation>
    </message>
    <message>
        <source>Get not supported at runtime</source>
        <translation>執行階段不支援 Get</translation>
    </message>
    <message>
        <source>Get not supported (write-only property)</source>
        <translation>不支援 Get (唯寫屬性)</translation>
    </message>
    <message>
        <source>Form already displayed; can&apos;t show modally</source>
        <translation>表單已顯示，無法以強制回應方式顯示</translation>
    </message>
    <message>
        <source>Can&apos;t show non-modal form when modal form is displayed</source>
        <translation>顯示強制回應表單時，無法顯示非強制回應表單</translation>
    </message>
    <message>
        <source>Property not found</source>
        <translation>找不到屬性</translation>
    </message>
    <message>
        <source>Property or method not found</source>
        <translation>找不到屬性或方法</translation>
    </message>
    <message>
        <source>Class does not support Automation or does not support expected interface</source>
        <translation>類別不支援 Automation 或不支援預期的介面</translation>
    </message>
    <message>
        <source>File name or class name not found during Automation operation</source>
        <translation>Automation 作業中找不到檔名或類別名稱</translation>
    </message>
    <message>
        <source>Object doesn&apos;t support this action</source>
        <translation>物件不支援此動作</translation>
    </message>
    <message>
        <source>Specified DLL function not found</source>
        <translation>找不到指定的 DLL 函數</translation>
    </message>
    <message>
        <source>Variable uses an Automation type not supported in Visual Basic</source>
        <translation>變數使用了不支援的 Automation 型態</translation>
    </message>
    <message>
        <source>Invalid Clipboard format</source>
        <translation>剪貼簿格式不正確</translation>
    </message>
    <message>
        <source>Method or data member not found</source>
        <translation>找不到方法或資料成員</translation>
    </message>
    <message>
        <source>Class not registered on local machine</source>
        <translation>類別未在本機電腦上註冊</translation>
    </message>
    <message>
        <source>Can&apos;t create AutoRedraw image</source>
        <translation>無法建立 AutoRedraw 影像</translation>
    </message>
    <message>
        <source>Printer error</source>
        <translation>印表機錯誤</translation>
    </message>
    <message>
        <source>Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.</source>
        <translation>引數的型態錯誤、超出可接受的範圍，或彼此衝突。</translation>
    </message>
    <message>
        <source>File could not be opened.</source>
        <translation>無法開啟檔案。</translation>
    </message>
    <message>
        <source>Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.</source>
        <translation>BOF 或 EOF 其中之一為 True，或者目前的記錄已被刪除。所要求的操作需要一筆目前的記錄。</translation>
    </message>
    <message>
        <source>Operation is not allowed in this context.</source>
        <translation>在此內容中不允許此操作。</translation>
    </message>
    <message>
        <source>The supplied provider is different from the one already in use.</source>
        <translation>提供的提供者與已在使用中的提供者不同。</translation>
    </message>
    <message>
        <source>Object or provider is not able to perform requested operation.</source>
        <translation>物件或提供者無法執行所要求的操作。</translation>
    </message>
    <message>
        <source>Item cannot be found in the collection corresponding to the requested name or ordinal.</source>
        <translation>在對應到所要求名稱或序數的集合中找不到項目。</translation>
    </message>
    <message>
        <source>Cannot append. An object with that name already exists in the collection.</source>
        <translation>無法附加。集合中已有同名的物件。</translation>
    </message>
    <message>
        <source>Object is no longer valid.</source>
        <translation>物件已不再有效。</translation>
    </message>
    <message>
        <source>Operation is not allowed when the object is closed.</source>
        <translation>物件關閉時不允許此操作。</translation>
    </message>
    <message>
        <source>Operation is not allowed when the object is open.</source>
        <translation>物件開啟時不允許此操作。</translation>
    </message>
    <message>
        <source>Provider cannot be found. It may not be properly installed.</source>
        <translation>找不到提供者。它可能未正確安裝。</translation>
    </message>
    <message>
        <source>Cannot change the ActiveConnection property of a Recordset object which has a Command object as its source.</source>
        <translation>來源為 Command 物件的 Recordset 物件無法變更其 ActiveConnection 屬性。</translation>
    </message>
    <message>
        <source>The connection cannot be used to perform this operation. It is either closed or invalid in this context.</source>
        <translation>無法用此連線執行這個操作。它已關閉，或在此內容中無效。</translation>
    </message>
    <message>
        <source>Application-defined or object-defined error</source>
        <translation>應用程式定義或物件定義錯誤</translation>
    </message>
    <message>
        <source>Object is already in collection. Cannot append.</source>
        <translation>物件已在集合中。無法附加。</translation>
    </message>
    <message>
        <source>A given HROW referred to a hard- or soft-deleted row.</source>
        <translation>指定的 HROW 參照到已刪除的資料列。</translation>
    </message>
    <message>
        <source>Rowset does not support fetching backward.</source>
        <translation>資料列集不支援向後擷取。</translation>
    </message>
    <message>
        <source>Multiple-step operation generated errors. Check each status value.</source>
        <translation>多步驟操作產生錯誤。請檢查每一個狀態值。</translation>
    </message>
    <message>
        <source>Operation has been cancelled by the user.</source>
        <translation>使用者已取消操作。</translation>
    </message>
    <message>
        <source>Row cannot be located for updating. Some values may have been changed since it was last read.</source>
        <translation>找不到要更新的資料列。某些值可能在上次讀取後已被變更。</translation>
    </message>
    <message>
        <source>Key value for this row was changed or deleted at the data store. The row no longer exists.</source>
        <translation>這個資料列的索引鍵值已在資料存放區被變更或刪除。資料列已不存在。</translation>
    </message>
    <message>
        <source>Insufficient key column information for updating or refreshing.</source>
        <translation>用於更新或重新整理的索引鍵欄位資訊不足。</translation>
    </message>
    <message>
        <source>File could not be opened. The record-set file is damaged: %1.</source>
        <translation>無法開啟檔案。記錄集檔案已損壞: %1。</translation>
    </message>
    <message>
        <source>File could not be opened. %1.</source>
        <translation>無法開啟檔案。%1。</translation>
    </message>
    <message>
        <source>Control &apos;%1&apos; not found</source>
        <translation>找不到控制項 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Invalid class string. Looking for: &apos;%1&apos;</source>
        <translation>類別字串不正確。尋找: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>There is already a control with the name &apos;%1&apos;</source>
        <translation>已經有名為 &apos;%1&apos; 的控制項</translation>
    </message>
    <message>
        <source>Automation error: %1</source>
        <translation>Automation 錯誤: %1</translation>
    </message>
    <message>
        <source>Internal error: %1</source>
        <translation>內部錯誤: %1</translation>
    </message>
    <message>
        <source>Unknown code page %1</source>
        <translation>不明的字碼頁 %1</translation>
    </message>
    <message>
        <source>The settings file %1 cannot be read</source>
        <translation>無法讀取設定檔 %1</translation>
    </message>
    <message>
        <source>The settings file %1 cannot be written</source>
        <translation>無法寫入設定檔 %1</translation>
    </message>
    <message>
        <source>The settings file %1 is not a regular file</source>
        <translation>設定檔 %1 不是一般檔案</translation>
    </message>
    <message>
        <source>The settings file %1 is not a valid settings (INI) file</source>
        <translation>設定檔 %1 不是有效的設定 (INI) 檔</translation>
    </message>
    <message>
        <source>The settings file %1 holds the secret %2 but group or others can read it; make it readable by its owner only (chmod 600).</source>
        <translation>設定檔 %1 存有機密設定 %2，但群組或其他使用者可以讀取它；請改為只有擁有者可以讀取 (chmod 600)。</translation>
    </message>
    <message>
        <source>The settings folder %1 cannot be created</source>
        <translation>無法建立設定資料夾 %1</translation>
    </message>
    <message>
        <source>The component server %1 refused this client: %2</source>
        <translation>元件伺服器 %1 拒絕了這個用戶端: %2</translation>
    </message>
    <message>
        <source>An object of class %1 cannot be passed to the component server %2: only record sets cross by value</source>
        <translation>類別 %1 的物件無法傳給元件伺服器 %2: 只有記錄集能以值傳遞</translation>
    </message>
    <message>
        <source>The component server %1 did not answer the call of %2 within %3 seconds</source>
        <translation>元件伺服器 %1 未在 %3 秒內回應 %2 的呼叫</translation>
    </message>
    <message>
        <source>The component server %1 refused the call of %2: %3</source>
        <translation>元件伺服器 %1 拒絕了 %2 的呼叫: %3</translation>
    </message>
    <message>
        <source>The component server %1 refused the call of %2 as too large (Remote/MaxMessageMB): %3</source>
        <translation>元件伺服器 %1 因資料過大 (Remote/MaxMessageMB) 拒絕了 %2 的呼叫: %3</translation>
    </message>
    <message>
        <source>The connection to the component server %1 was lost during the call of %2</source>
        <translation>呼叫 %2 時與元件伺服器 %1 的連線中斷</translation>
    </message>
    <message>
        <source>The setting %1 is no number from %2 to %3: %4</source>
        <translation>設定 %1 不是 %2 到 %3 之間的數字: %4</translation>
    </message>
    <message>
        <source>The setting %1 names no file; remote activation needs it</source>
        <translation>設定 %1 未指定檔案；遠端啟用需要它</translation>
    </message>
    <message>
        <source>The file %1 of the setting %2 does not exist</source>
        <translation>設定 %2 指定的檔案 %1 不存在</translation>
    </message>
    <message>
        <source>The private key file %1 may be read by group or others; allow its owner only (chmod 600)</source>
        <translation>私密金鑰檔 %1 可被群組或其他使用者讀取；請只允許擁有者讀取 (chmod 600)</translation>
    </message>
    <message>
        <source>The file %1 cannot be read</source>
        <translation>無法讀取檔案 %1</translation>
    </message>
    <message>
        <source>The object invoked has disconnected from its clients</source>
        <translation>叫用的物件已與其用戶端中斷連線</translation>
    </message>
    <message>
        <source>An object reference cannot be passed to the component server</source>
        <translation>物件參考無法傳給元件伺服器</translation>
    </message>
    <message>
        <source>The EC server has no credentials for kind 0: set EC/Kind0User and EC/Kind0Password in its settings.</source>
        <translation>EC 伺服器沒有類型 0 的帳號密碼: 請在它的設定中設定 EC/Kind0User 與 EC/Kind0Password。</translation>
    </message>
    <message>
        <source>The EC server refused the user name or password.</source>
        <translation>EC 伺服器拒絕了使用者名稱或密碼。</translation>
    </message>
    <message>
        <source>OnTable expects the upload record set.</source>
        <translation>OnTable 需要上傳的記錄集。</translation>
    </message>
    <message>
        <source>Message expects a bill identifier.</source>
        <translation>Message 需要單據編號。</translation>
    </message>
    <message>
        <source>Message expects a status code.</source>
        <translation>Message 需要狀態碼。</translation>
    </message>
    <message>
        <source>The EC server credentials of kind 0 are not set: give the settings %1 and %2.</source>
        <translation>類型 0 的 EC 伺服器帳號密碼未設定: 請設定 %1 與 %2。</translation>
    </message>
    <message>
        <source>%1 cannot be created on %2: %3</source>
        <translation>無法在%2建立 %1: %3</translation>
    </message>
    <message>
        <source>this machine</source>
        <translation>本機</translation>
    </message>
    <message>
        <source>the server &quot;%1&quot;</source>
        <translation>伺服器 &quot;%1&quot; 上</translation>
    </message>
    <message>
        <source>Path not found: cannot make the data folder %1</source>
        <translation>找不到路徑: 無法建立資料夾 %1</translation>
    </message>
    <message>
        <source>Run-time error &apos;%1&apos;:</source>
        <translation>執行階段錯誤 &apos;%1&apos;:</translation>
    </message>
    <message>
        <source>The settings file %1 is not a valid settings (INI) file: line %2 %3</source>
        <translation>設定檔 %1 不是有效的設定 (INI) 檔: 第 %2 行%3</translation>
    </message>
    <message>
        <source>The settings file %1 is not a valid settings (INI) file: it starts with a byte-order mark (save it as UTF-8 without one)</source>
        <translation>設定檔 %1 不是有效的設定 (INI) 檔: 檔案以位元組順序記號 (BOM) 開頭 (請存成不含 BOM 的 UTF-8)</translation>
    </message>
    <message>
        <source>The settings file %1 holds %2 bytes, more than %3 that a settings file may hold</source>
        <translation>設定檔 %1 有 %2 位元組，超過設定檔可有的 %3 位元組</translation>
    </message>
    <message>
        <source>holds a NUL byte (binary data, not text)</source>
        <translation>含有 NUL 位元組 (是二進位資料，不是文字)</translation>
    </message>
    <message>
        <source>holds the control character %1 (binary data, not text)</source>
        <translation>含有控制字元 %1 (是二進位資料，不是文字)</translation>
    </message>
    <message>
        <source>opens a [section] without closing it</source>
        <translation>開始了 [區段] 卻沒有結束</translation>
    </message>
    <message>
        <source>is no key=value pair (a comment starts with ;)</source>
        <translation>不是 key=value 配對 (註解以 ; 開頭)</translation>
    </message>
    <message>
        <source>is neither a [section], a key=value pair, a ; comment nor blank</source>
        <translation>不是 [區段]、key=value 配對、; 註解，也不是空白行</translation>
    </message>
    <message>
        <source>has no key before its =</source>
        <translation>= 之前沒有鍵名</translation>
    </message>
    <message>
        <source>is not UTF-8 text</source>
        <translation>不是 UTF-8 文字</translation>
    </message>
    <message>
        <source>The setting %1 is no whole number from 1 to %2: %3</source>
        <translation>設定 %1 不是 1 到 %2 之間的整數: %3</translation>
    </message>
    <message>
        <source>Upload row %1, field %2: %3</source>
        <translation>上傳資料第 %1 列，欄位 %2: %3</translation>
    </message>
    <message>
        <source>The upload lacks the field %1.</source>
        <translation>上傳資料缺少欄位 %1。</translation>
    </message>
    <message>
        <source>The upload&apos;s field %1 has the wrong type (%2).</source>
        <translation>上傳資料的欄位 %1 型態錯誤 (%2)。</translation>
    </message>
    <message>
        <source>The upload record set is closed.</source>
        <translation>上傳的記錄集已關閉。</translation>
    </message>
    <message>
        <source>the value cannot be read (%1).</source>
        <translation>無法讀取它的值 (%1)。</translation>
    </message>
    <message>
        <source>it must be True or False, not Null.</source>
        <translation>必須是 True 或 False，不可以是 Null。</translation>
    </message>
    <message>
        <source>the product number is empty.</source>
        <translation>產品編號是空的。</translation>
    </message>
    <message>
        <source>the picture %1 is not a plain file name (no folder, &quot;/&quot;, &quot;\&quot; or &quot;..&quot;).</source>
        <translation>圖檔 %1 不是單純的檔名 (不可含資料夾、&quot;/&quot;、&quot;\&quot; 或 &quot;..&quot;)。</translation>
    </message>
    <message>
        <source>the picture has a name but no bytes.</source>
        <translation>圖檔有檔名但沒有內容。</translation>
    </message>
    <message>
        <source>the picture has bytes but no name.</source>
        <translation>圖檔有內容但沒有檔名。</translation>
    </message>
    <message>
        <source>the value %1 is not a finite number.</source>
        <translation>值 %1 不是有限的數字。</translation>
    </message>
    <message>
        <source>the value %1 is negative.</source>
        <translation>值 %1 是負數。</translation>
    </message>
    <message>
        <source>the promotion ends (%1) before it starts (%2).</source>
        <translation>促銷終止 (%1) 早於促銷起始 (%2)。</translation>
    </message>
    <message>
        <source>the picture &quot;%1&quot; has %2 bytes, more than the %3 MB (%4 bytes) that the setting EC/MaxPictureMB allows.</source>
        <translation>圖檔 &quot;%1&quot; 有 %2 位元組，超過設定 EC/MaxPictureMB 允許的 %3 MB (%4 位元組)。</translation>
    </message>
    <message>
        <source>Invalid procedure call or argument: the setting %1 must be 0 or 1, not &quot;%2&quot;</source>
        <translation>程序呼叫或引數不正確: 設定 %1 必須是 0 或 1，不可以是 &quot;%2&quot;</translation>
    </message>
    <message>
        <source>Invalid procedure call or argument: the setting Storefront/Address must be an http or https address, not &quot;%1&quot;</source>
        <translation>程序呼叫或引數不正確: 設定 Storefront/Address 必須是 http 或 https 位址，不可以是 &quot;%1&quot;</translation>
    </message>
    <message>
        <source>No browser could open %1</source>
        <translation>沒有瀏覽器能開啟 %1</translation>
    </message>
    <message>
        <source>The remote server machine does not exist or is unavailable: %1</source>
        <translation>遠端伺服器電腦不存在或無法使用: %1</translation>
    </message>
    <message>
        <source>no answer from the server %1 at %2 within %3 seconds (Remote/Deadline): the machine is down, or a firewall drops the connection</source>
        <translation>位於 %2 的伺服器 %1 未在 %3 秒內回應 (Remote/Deadline): 該電腦未開機，或防火牆擋下了連線</translation>
    </message>
    <message>
        <source>the host name of the server %1 (%2) is not resolved: give its address in Remote/Servers (&quot;%1=10.1.2.3&quot;), or have the name service know it</source>
        <translation>無法解析伺服器 %1 的主機名稱 (%2): 請在 Remote/Servers 中指定它的位址 (&quot;%1=10.1.2.3&quot;)，或讓名稱服務認得這個名稱</translation>
    </message>
    <message>
        <source>the certificate of the server at %1 does not carry the name %2: make the server&apos;s certificate for that name (subjectAltName DNS:%2), or use the name it carries in Remote/Servers</source>
        <translation>位於 %1 的伺服器憑證未載明名稱 %2: 請為這個名稱製作伺服器憑證 (subjectAltName DNS:%2)，或在 Remote/Servers 中使用憑證所載明的名稱</translation>
    </message>
    <message>
        <source>the certificate of the server %1 at %2 is not from the authority this host trusts, %3 (Remote/CACertificate): give the host the site&apos;s authority certificate</source>
        <translation>位於 %2 的伺服器 %1 的憑證不是由這台主機信任的憑證授權單位 %3 (Remote/CACertificate) 所簽發: 請將站台的憑證授權單位憑證提供給這台主機</translation>
    </message>
    <message>
        <source>nothing listens at %1 (the server %2): start nubra-comserver there, or correct Remote/Servers and Remote/Port</source>
        <translation>%1 (伺服器 %2) 沒有程式在接受連線: 請在該處啟動 nubra-comserver，或更正 Remote/Servers 與 Remote/Port</translation>
    </message>
    <message>
        <source>the server %1 at %2: %3</source>
        <translation>位於 %2 的伺服器 %1: %3</translation>
    </message>
    <message>
        <source>the server %1 at %2 refused this host&apos;s certificate %3 (Remote/Certificate): %4; it must be issued by the authority the server trusts (its Remote/CACertificate)</source>
        <translation>位於 %2 的伺服器 %1 拒絕了這台主機的憑證 %3 (Remote/Certificate): %4；憑證必須由伺服器信任的憑證授權單位 (伺服器的 Remote/CACertificate) 簽發</translation>
    </message>
    <message>
        <source>the connection to the server %1 was lost at each try of the creation</source>
        <translation>每次嘗試建立物件時，與伺服器 %1 的連線都中斷了</translation>
    </message>
    <message>
        <source>The file %1 of the setting %2 is no file</source>
        <translation>設定 %2 指定的 %1 不是檔案</translation>
    </message>
    <message>
        <source>The file %1 of the setting %2 cannot be read by this user, %3: %4; it must belong to that user, with mode 600</source>
        <translation>這個使用者 %3 無法讀取設定 %2 指定的檔案 %1: %4；檔案必須屬於該使用者，權限為 600</translation>
    </message>
    <message>
        <source>The file %1 of the setting %2 cannot be read by this user, %3: %4; that user must be able to read it and enter its folders</source>
        <translation>這個使用者 %3 無法讀取設定 %2 指定的檔案 %1: %4；該使用者必須能讀取這個檔案，並能進入它所在的資料夾</translation>
    </message>
    <message>
        <source>The file %1 of the setting %2 cannot be read: %3</source>
        <translation>無法讀取設定 %2 指定的檔案 %1: %3</translation>
    </message>
    <message>
        <source>The file %1 of the setting %2 holds no readable PEM certificate (%3)</source>
        <translation>設定 %2 指定的檔案 %1 沒有可讀取的 PEM 憑證 (%3)</translation>
    </message>
    <message>
        <source>The file %1 of the setting %2 holds no readable unencrypted PEM private key (%3)</source>
        <translation>設定 %2 指定的檔案 %1 沒有可讀取的未加密 PEM 私密金鑰 (%3)</translation>
    </message>
    <message>
        <source>The file %1 of the setting %2 is the key of another certificate than %3 (%4); give the key made with that certificate</source>
        <translation>設定 %2 指定的檔案 %1 是另一個憑證的金鑰，不是 %3 (%4) 的金鑰；請提供與該憑證一起製作的金鑰</translation>
    </message>
    <message>
        <source>nothing PEM in it</source>
        <translation>其中沒有 PEM 內容</translation>
    </message>
    <message>
        <source>it presented no readable certificate</source>
        <translation>對方未提出可讀取的憑證</translation>
    </message>
    <message>
        <source>its certificate does not verify against the server&apos;s authority: %1</source>
        <translation>對方的憑證無法通過伺服器憑證授權單位的驗證: %1</translation>
    </message>
    <message>
        <source>the client presented no certificate name</source>
        <translation>用戶端的憑證未載明名稱</translation>
    </message>
    <message>
        <source>its certificate names %1, which Remote/AllowedClients does not list</source>
        <translation>用戶端的憑證載明的名稱是 %1，但 Remote/AllowedClients 未列出這個名稱</translation>
    </message>
    <message>
        <source>the request did not arrive whole (larger than Remote/MaxMessageMB?)</source>
        <translation>要求未完整送達 (可能大於 Remote/MaxMessageMB)</translation>
    </message>
    <message>
        <source>unable to get local issuer certificate</source>
        <translation>無法取得簽發者的憑證</translation>
    </message>
    <message>
        <source>certificate has expired</source>
        <translation>憑證已過期</translation>
    </message>
    <message>
        <source>certificate is not yet valid</source>
        <translation>憑證尚未生效</translation>
    </message>
    <message>
        <source>bad base64 decode</source>
        <translation>Base64 解碼錯誤</translation>
    </message>
    <message>
        <source>unsupported</source>
        <translation>不支援</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Folder</source>
        <translation>資料夾</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>磁碟機</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
</context>
<context>
    <name>nubra-ec</name>
    <message>
        <source>Listed products</source>
        <translation>上架商品</translation>
    </message>
    <message>
        <source>Uploads</source>
        <translation>上傳紀錄</translation>
    </message>
    <message>
        <source>Uploaded rows</source>
        <translation>上傳明細</translation>
    </message>
    <message>
        <source>Bill statuses</source>
        <translation>單據狀態</translation>
    </message>
</context>
</TS>
