// The native menu bar as plain data: the same structure, ids and order in
// every language, the texts from one table per language.
#include "menu/menu.h"

#include <array>
#include <optional>

#include "app/app.h"
#include "app/windows.h"

namespace nubo {

namespace {

using shell::MenuDesc;
using shell::MenuItem;
using shell::MenuItemKind;

// Length shared by kItemIds and the items of each language. Ids and texts are matched by position
// alone, so a new item needs this count raised and its id and text inserted at the same index in
// each table. One text too many doesn't compile; one too few does, and leaves the last label empty
// while those after the gap move to the wrong ids.
constexpr size_t kItemCount = 40;

// The program's own items in the order of every language's text table.
constexpr std::array<std::string_view, kItemCount> kItemIds = {
    "new", "open", "open-folder", "load-bib", "clear-bib", "close-file",
    "save", "save-as", "convert-md", "convert-html", "close", "find",
    "replace", "bold", "italic", "code", "link", "h1",
    "h2", "h3", "quote", "ul", "ol", "task",
    "formula", "image", "table", "hr", "toggle-theme", "sync-scroll",
    "toggle-sidebar", "view-split", "view-editor", "view-preview", "close-workspace", "help",
    "nubo-example", "cite-example", "mermaid-example", "wiki-example",
};

// Everything that changes with the language. The members are views of string literals, which live
// as long as the program, so the table can be constexpr; the text is copied into std::string only
// when a menu item is built.
struct MenuTexts {
  // Compared byte for byte with the requested language in texts_for. The codes in kLanguages
  // should match these: a language offered there without an entry here would bring up the Chinese
  // texts.
  std::string_view code;
  // build_menu reads these by fixed number. The product's own submenu comes before them and takes
  // no title from here, so titles[n] heads the submenu at position n + 1: titles[0] is the second
  // one in the bar.
  std::array<std::string_view, 7> titles;  // File, Edit, Format, View, Language, Window, Help
  // Held outside items because "ai-settings" has no place in kItemIds, so item_text can't find it.
  // build_menu and ai_settings_label both read this field, which keeps their wording the same.
  std::string_view ai_settings;
  // The text at index i labels kItemIds[i]. "bold" is at index 13, where English has "Bold" and
  // French "Gras".
  std::array<std::string_view, kItemCount> items;
};

// The first entry, Chinese, is the fallback.
constexpr std::array<MenuTexts, 17> kTexts = {{
    {"zh",
     {"文件", "编辑", "格式", "视图", "语言", "窗口", "帮助"},
     "AI 设置",
     {
         "新建", "打开…", "打开文件夹…", "加载文献库…",
         "卸载文献库", "关闭标签页", "保存", "另存为…",
         "转为 Markdown", "转为 HTML", "关闭窗口", "查找",
         "替换", "加粗", "斜体", "行内代码",
         "链接", "标题 1", "标题 2", "标题 3",
         "引用", "无序列表", "有序列表", "任务列表",
         "公式块", "插入图片…", "表格", "分割线",
         "切换深色/浅色", "切换同步滚动", "切换侧栏", "左右分屏",
         "仅编辑", "仅预览", "关闭工作区", "Nubo简介",
         "Nubo 示例…", "文献引用示例…", "Mermaid 图示例…", "Wikilink 示例…",
     }},
    {"en",
     {"File", "Edit", "Format", "View", "Language", "Window", "Help"},
     "AI Settings",
     {
         "New", "Open…", "Open Folder…", "Load Bibliography…",
         "Unload Bibliography", "Close Tab", "Save", "Save As…",
         "Convert to Markdown", "Convert to HTML", "Close Window", "Find",
         "Replace", "Bold", "Italic", "Inline Code",
         "Link", "Heading 1", "Heading 2", "Heading 3",
         "Quote", "Bullet List", "Numbered List", "Task List",
         "Math Block", "Insert Image…", "Table", "Divider",
         "Toggle Dark/Light", "Toggle Sync Scroll", "Toggle Sidebar", "Split View",
         "Editor Only", "Preview Only", "Close Workspace", "Nubo Introduction",
         "Nubo Example…", "Citation Example…", "Mermaid Examples…", "Wikilink Example…",
     }},
    {"fr",
     {"Fichier", "Édition", "Format", "Affichage", "Langue", "Fenêtre", "Aide"},
     "Paramètres AI",
     {
         "Nouveau", "Ouvrir…", "Ouvrir un dossier…", "Charger une bibliographie…",
         "Décharger la bibliographie", "Fermer l'onglet", "Enregistrer", "Enregistrer sous…",
         "Convertir en Markdown", "Convertir en HTML", "Fermer la fenêtre", "Rechercher",
         "Remplacer", "Gras", "Italique", "Code en ligne",
         "Lien", "Titre 1", "Titre 2", "Titre 3",
         "Citation", "Liste à puces", "Liste numérotée", "Liste de tâches",
         "Bloc mathématique", "Insérer une image…", "Tableau", "Séparateur",
         "Basculer sombre/clair", "Basculer défilement synchronisé", "Basculer la barre latérale", "Vue scindée",
         "Éditeur seul", "Aperçu seul", "Fermer l’espace de travail", "Introduction à Nubo",
         "Exemple Nubo…", "Exemple de citation…", "Exemples Mermaid…", "Exemple Wikilink…",
     }},
    {"de",
     {"Datei", "Bearbeiten", "Format", "Ansicht", "Sprache", "Fenster", "Hilfe"},
     "AI-Einstellungen",
     {
         "Neu", "Öffnen…", "Ordner öffnen…", "Bibliothek laden…",
         "Bibliothek entladen", "Tab schließen", "Speichern", "Speichern unter…",
         "In Markdown umwandeln", "In HTML umwandeln", "Fenster schließen", "Suchen",
         "Ersetzen", "Fett", "Kursiv", "Inline-Code",
         "Link", "Überschrift 1", "Überschrift 2", "Überschrift 3",
         "Zitat", "Aufzählung", "Nummerierung", "Aufgabenliste",
         "Formelblock", "Bild einfügen…", "Tabelle", "Trennlinie",
         "Dunkel/Hell umschalten", "Sync-Scrollen umschalten", "Seitenleiste umschalten", "Geteilte Ansicht",
         "Nur Editor", "Nur Vorschau", "Arbeitsbereich schließen", "Nubo-Einführung",
         "Nubo-Beispiel…", "Zitierbeispiel…", "Mermaid-Beispiele…", "Wikilink-Beispiel…",
     }},
    {"ru",
     {"Файл", "Правка", "Формат", "Вид", "Язык", "Окно", "Справка"},
     "Настройки AI",
     {
         "Создать", "Открыть…", "Открыть папку…", "Загрузить библиографию…",
         "Выгрузить библиографию", "Закрыть вкладку", "Сохранить", "Сохранить как…",
         "Преобразовать в Markdown", "Преобразовать в HTML", "Закрыть окно", "Найти",
         "Заменить", "Полужирный", "Курсив", "Код",
         "Ссылка", "Заголовок 1", "Заголовок 2", "Заголовок 3",
         "Цитата", "Маркированный список", "Нумерованный список", "Список задач",
         "Формула", "Вставить изображение…", "Таблица", "Разделитель",
         "Тёмная/светлая тема", "Синхр. прокрутка", "Боковая панель", "Разделённый вид",
         "Только редактор", "Только предпросмотр", "Закрыть рабочую область", "Введение в Nubo",
         "Пример Nubo…", "Пример цитирования…", "Примеры Mermaid…", "Пример Wikilink…",
     }},
    {"it",
     {"File", "Modifica", "Formato", "Visualizza", "Lingua", "Finestra", "Aiuto"},
     "Impostazioni AI",
     {
         "Nuovo", "Apri…", "Apri cartella…", "Carica bibliografia…",
         "Scarica bibliografia", "Chiudi scheda", "Salva", "Salva con nome…",
         "Converti in Markdown", "Converti in HTML", "Chiudi finestra", "Trova",
         "Sostituisci", "Grassetto", "Corsivo", "Codice in linea",
         "Collegamento", "Titolo 1", "Titolo 2", "Titolo 3",
         "Citazione", "Elenco puntato", "Elenco numerato", "Elenco attività",
         "Blocco formula", "Inserisci immagine…", "Tabella", "Divisore",
         "Toggle scuro/chiaro", "Toggle scorrimento sincronizzato", "Barra laterale", "Vista divisa",
         "Solo editor", "Solo anteprima", "Chiudi area di lavoro", "Introduzione a Nubo",
         "Esempio Nubo…", "Esempio di citazione…", "Esempi Mermaid…", "Esempio Wikilink…",
     }},
    {"ja",
     {"ファイル", "編集", "書式", "表示", "言語", "ウィンドウ", "ヘルプ"},
     "AI 設定",
     {
         "新規", "開く…", "フォルダを開く…", "文献ライブラリを読み込む…",
         "文献ライブラリを解除", "タブを閉じる", "保存", "名前を付けて保存…",
         "Markdown に変換", "HTML に変換", "ウィンドウを閉じる", "検索",
         "置換", "太字", "斜体", "インラインコード",
         "リンク", "見出し 1", "見出し 2", "見出し 3",
         "引用", "箇条書き", "番号付きリスト", "タスクリスト",
         "数式ブロック", "画像を挿入…", "表", "区切り線",
         "ダーク/ライト切替", "同期スクロール切替", "サイドバー切替", "分割表示",
         "エディタのみ", "プレビューのみ", "ワークスペースを閉じる", "Nuboの紹介",
         "Nuboの例…", "文献引用の例…", "Mermaid の例…", "Wikilink の例…",
     }},
    {"ko",
     {"파일", "편집", "서식", "보기", "언어", "창", "도움말"},
     "AI 설정",
     {
         "새로 만들기", "열기…", "폴더 열기…", "문헌고 불러오기…",
         "문헌고 해제", "탭 닫기", "저장", "다른 이름으로 저장…",
         "Markdown으로 변환", "HTML로 변환", "창 닫기", "찾기",
         "바꾸기", "굵게", "기울임", "인라인 코드",
         "링크", "제목 1", "제목 2", "제목 3",
         "인용", "글머리 기호", "번호 목록", "작업 목록",
         "수식 블록", "이미지 삽입…", "표", "구분선",
         "다크/라이트 전환", "동기 스크롤 전환", "사이드바 전환", "분할 보기",
         "편집기만", "미리보기만", "작업 공간 닫기", "Nubo 소개",
         "Nubo 예시…", "인용 예시…", "Mermaid 예시…", "Wikilink 예시…",
     }},
    {"es",
     {"Archivo", "Editar", "Formato", "Ver", "Idioma", "Ventana", "Ayuda"},
     "Ajustes de IA",
     {
         "Nuevo", "Abrir…", "Abrir carpeta…", "Cargar bibliografía…",
         "Descargar bibliografía", "Cerrar pestaña", "Guardar", "Guardar como…",
         "Convertir a Markdown", "Convertir a HTML", "Cerrar ventana", "Buscar",
         "Reemplazar", "Negrita", "Cursiva", "Código en línea",
         "Enlace", "Encabezado 1", "Encabezado 2", "Encabezado 3",
         "Cita", "Lista con viñetas", "Lista numerada", "Lista de tareas",
         "Bloque de fórmula", "Insertar imagen…", "Tabla", "Divisor",
         "Alternar oscuro/claro", "Alternar desplazamiento sincronizado", "Alternar barra lateral", "Vista dividida",
         "Solo editor", "Solo vista previa", "Cerrar espacio de trabajo", "Introducción a Nubo",
         "Ejemplo de Nubo…", "Ejemplo de citación…", "Ejemplos de Mermaid…", "Ejemplo de Wikilink…",
     }},
    {"pt",
     {"Arquivo", "Editar", "Formatar", "Ver", "Idioma", "Janela", "Ajuda"},
     "Configurações de IA",
     {
         "Novo", "Abrir…", "Abrir pasta…", "Carregar bibliografia…",
         "Descarregar bibliografia", "Fechar guia", "Salvar", "Salvar como…",
         "Converter para Markdown", "Converter para HTML", "Fechar janela", "Buscar",
         "Substituir", "Negrito", "Itálico", "Código em linha",
         "Link", "Cabeçalho 1", "Cabeçalho 2", "Cabeçalho 3",
         "Citação", "Lista com marcadores", "Lista numerada", "Lista de tarefas",
         "Bloco de fórmula", "Inserir imagem…", "Tabela", "Divisor",
         "Alternar escuro/claro", "Alternar rolagem sincronizada", "Alternar barra lateral", "Vista dividida",
         "Apenas editor", "Apenas pré-visualização", "Fechar espaço de trabalho", "Introdução ao Nubo",
         "Exemplo do Nubo…", "Exemplo de citação…", "Exemplos do Mermaid…", "Exemplo de Wikilink…",
     }},
    {"ar",
     {"ملف", "تحرير", "تنسيق", "عرض", "اللغة", "نافذة", "مساعدة"},
     "إعدادات AI",
     {
         "جديد", "فتح…", "فتح مجلد…", "تحميل المراجع…",
         "إلغاء تحميل المراجع", "إغلاق التبويب", "حفظ", "حفظ باسم…",
         "تحويل إلى Markdown", "تحويل إلى HTML", "إغلاق النافذة", "بحث",
         "استبدال", "عريض", "مائل", "كود سطري",
         "رابط", "عنوان 1", "عنوان 2", "عنوان 3",
         "اقتباس", "قائمة نقطية", "قائمة مرقمة", "قائمة مهام",
         "كتلة صيغة", "إدراج صورة…", "جدول", "فاصل",
         "تبديل داكن/فاتح", "تبديل التمرير المتزامن", "تبديل الشريط الجانبي", "عرض مقسم",
         "المحرر فقط", "المعاينة فقط", "إغلاق مساحة العمل", "مقدمة عن Nubo",
         "مثال Nubo…", "مثال على الاستشهاد…", "أمثلة Mermaid…", "مثال Wikilink…",
     }},
    {"hi",
     {"फ़ाइल", "संपादन", "प्रारूप", "दृश्य", "भाषा", "विंडो", "सहायता"},
     "AI सेटिंग्स",
     {
         "नया", "खोलें…", "फ़ोल्डर खोलें…", "ग्रंथ-सूची लोड करें…",
         "ग्रंथ-सूची अनलोड करें", "टैब बंद करें", "सहेजें", "नाम से सहेजें…",
         "Markdown में बदलें", "HTML में बदलें", "विंडो बंद करें", "खोजें",
         "बदलें", "बोल्ड", "तिरछा", "इनलाइन कोड",
         "लिंक", "शीर्षक 1", "शीर्षक 2", "शीर्षक 3",
         "उद्धरण", "बुलेट सूची", "क्रमांकित सूची", "कार्य सूची",
         "सूत्र खंड", "चित्र डालें…", "तालिका", "विभाजक",
         "गहरा/हल्का बदलें", "सिंक स्क्रॉल बदलें", "साइडबार टॉगल", "विभाजित दृश्य",
         "केवल संपादक", "केवल पूर्वावलोकन", "वर्कस्पेस बंद करें", "Nubo परिचय",
         "Nubo उदाहरण…", "उद्धरण उदाहरण…", "Mermaid उदाहरण…", "Wikilink उदाहरण…",
     }},
    {"pa",
     {"ਫ਼ਾਈਲ", "ਸੰਪਾਦਨ", "ਫਾਰਮੈਟ", "ਵੇਖੋ", "ਭਾਸ਼ਾ", "ਵਿੰਡੋ", "ਮਦਦ"},
     "AI ਸੈਟਿੰਗਾਂ",
     {
         "ਨਵਾਂ", "ਖੋਲ੍ਹੋ…", "ਫ਼ੋਲਡਰ ਖੋਲ੍ਹੋ…", "ਗ੍ਰੰਥ-ਸੂਚੀ ਲੋਡ ਕਰੋ…",
         "ਗ੍ਰੰਥ-ਸੂਚੀ ਅਨਲੋਡ", "ਟੈਬ ਬੰਦ", "ਸੰਭਾਲੋ", "ਨਾਮ ਨਾਲ ਸੰਭਾਲੋ…",
         "Markdown ਵਿੱਚ ਬਦਲੋ", "HTML ਵਿੱਚ ਬਦਲੋ", "ਵਿੰਡੋ ਬੰਦ", "ਖੋਜੋ",
         "ਬਦਲੋ", "ਬੋਲਡ", "ਤਿਰਛਾ", "ਇਨਲਾਈਨ ਕੋਡ",
         "ਲਿੰਕ", "ਸਿਰਲੇਖ 1", "ਸਿਰਲੇਖ 2", "ਸਿਰਲੇਖ 3",
         "ਹਵਾਲਾ", "ਬੁਲੈਟ ਸੂਚੀ", "ਅੰਕਿਤ ਸੂਚੀ", "ਕੰਮ ਸੂਚੀ",
         "ਫਾਰਮੂਲਾ ਬਲਾਕ", "ਚਿੱਤਰ ਪਾਓ…", "ਸਾਰਣੀ", "ਵੱਖਰੇਵਾਂ",
         "ਗੂੜ੍ਹਾ/ਹਲਕਾ ਬਦਲੋ", "ਸਿੰਕ ਸਕ੍ਰੌਲ ਬਦਲੋ", "ਸਾਈਡਬਾਰ ਬਦਲੋ", "ਵੰਡੀ ਵੇਖੋ",
         "ਸਿਰਫ਼ ਸੰਪਾਦਕ", "ਸਿਰਫ਼ ਝਲਕ", "ਵਰਕਸਪੇਸ ਬੰਦ ਕਰੋ", "Nubo ਜਾਣ-ਪਛਾਣ",
         "Nubo ਉਦਾਹਰਣ…", "ਹਵਾਲਾ ਉਦਾਹਰਣ…", "Mermaid ਉਦਾਹਰਣ…", "Wikilink ਉਦਾਹਰਣ…",
     }},
    {"vi",
     {"Tệp", "Soạn thảo", "Định dạng", "Xem", "Ngôn ngữ", "Cửa sổ", "Trợ giúp"},
     "Cài đặt AI",
     {
         "Mới", "Mở…", "Mở thư mục…", "Nạp tài liệu tham khảo…",
         "Bỏ nạp tài liệu tham khảo", "Đóng thẻ", "Lưu", "Lưu thành…",
         "Chuyển sang Markdown", "Chuyển sang HTML", "Đóng cửa sổ", "Tìm",
         "Thay thế", "Đậm", "Nghiêng", "Mã nội dòng",
         "Liên kết", "Tiêu đề 1", "Tiêu đề 2", "Tiêu đề 3",
         "Trích dẫn", "Danh sách đầu mục", "Danh sách số", "Danh sách việc",
         "Khối công thức", "Chèn ảnh…", "Bảng", "Dòng phân cách",
         "Tối/Sáng", "Bật/Tắt đồng bộ cuộn", "Chuyển đổi thanh bên", "Chia đôi",
         "Chỉ soạn thảo", "Chỉ xem trước", "Đóng không gian làm việc", "Giới thiệu Nubo",
         "Ví dụ Nubo…", "Ví dụ trích dẫn…", "Ví dụ Mermaid…", "Ví dụ Wikilink…",
     }},
    {"id",
     {"Berkas", "Sunting", "Format", "Tampilan", "Bahasa", "Jendela", "Bantuan"},
     "Pengaturan AI",
     {
         "Baru", "Buka…", "Buka folder…", "Muat Pustaka…",
         "Lepas Pustaka", "Tutup Tab", "Simpan", "Simpan Sebagai…",
         "Konversi ke Markdown", "Konversi ke HTML", "Tutup Jendela", "Cari",
         "Ganti", "Tebal", "Miring", "Kode Sebaris",
         "Tautan", "Judul 1", "Judul 2", "Judul 3",
         "Kutipan", "Daftar Poin", "Daftar Bernomor", "Daftar Tugas",
         "Blok Rumus", "Sisip Gambar…", "Tabel", "Pemisah",
         "Gelap/Terang", "Aktif/Nonaktif Sinkron Gulir", "Alihkan bilah samping", "Bagi",
         "Editor", "Pratinjau", "Tutup ruang kerja", "Pengenalan Nubo",
         "Contoh Nubo…", "Contoh Kutipan…", "Contoh Mermaid…", "Contoh Wikilink…",
     }},
    {"ur",
     {"فائل", "ترمیم", "تصور", "دیکھیں", "زبان", "ونڈو", "مدد"},
     "AI ترتیبات",
     {
         "نیا", "کھولیں…", "فولڈر کھولیں…", "کتابیات لوڈ کریں…",
         "کتابیات ان لوڈ", "ٹیب بند کریں", "محفوظ کریں", "اس نام سے محفوظ…",
         "Markdown میں تبدیل", "HTML میں تبدیل", "ونڈو بند کریں", "تلاش",
         "تبدیل", "موٹا", "ترچھا", "ان لائن کوڈ",
         "ربط", "سرخی 1", "سرخی 2", "سرخی 3",
         "اقتباس", "نقطہ فہرست", "ترقیم فہرست", "فہرستِ کام",
         "صیغہ بلاک", "تصویر داخل کریں…", "جدول", "تقسیم کار",
         "گہرا/ہلکا بدلیں", "مطابقت اسکرول بدلیں", "سائیڈبار ٹوگل", "تقسیم",
         "صرف ایڈیٹر", "صرف پیش نظارہ", "ورک اسپیس بند کریں", "Nubo تعارف",
         "Nubo مثال…", "اقتباس مثال…", "Mermaid مثالیں…", "Wikilink مثال…",
     }},
    {"mn",
     {"Файл", "Засварлах", "Формат", "Харах", "Хэл", "Цонх", "Тусламж"},
     "AI тохиргоо",
     {
         "Шинэ", "Нээх…", "Фолдер нээх…", "Номын сан ачаалах…",
         "Номын сан ачаалахгүй болгох", "Таб хаах", "Хадгалах", "Өөр нэрээр хадгалах…",
         "Markdown болгох", "HTML болгох", "Цонх хаах", "Хайх",
         "Солих", "Тод", "Налуу", "Шугаман код",
         "Холбоос", "Гарчиг 1", "Гарчиг 2", "Гарчиг 3",
         "Ишлэл", "Цэгт жагсаалт", "Дугаарласан жагсаалт", "Даалгаврын жагсаалт",
         "Томьёоны блок", "Зураг оруулах…", "Хүснэгт", "Хуваагч",
         "Бараан/Цайвар сэлгэх", "Синхрон гүйлгэх сэлгэх", "Хажуугийн самбар шилжүүлэх", "Хуваасан харагдац",
         "Зөвхөн засварлагч", "Зөвхөн урьдчилан харах", "Ажлын талбар хаах", "Nubo-ийн танилцуулга",
         "Nubo жишээ…", "Эшлэлийн жишээ…", "Mermaid жишээ…", "Wikilink жишээ…",
     }},
}};

// The Language submenu, the same in every language: each in its own name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kLanguages = {{
    {"zh", "中文"},
    {"en", "English"},
    {"fr", "Français"},
    {"de", "Deutsch"},
    {"ru", "Русский"},
    {"it", "Italiano"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"es", "Español"},
    {"pt", "Português"},
    {"ar", "العربية"},
    {"hi", "हिन्दी"},
    {"pa", "ਪੰਜਾਬੀ"},
    {"vi", "Tiếng Việt"},
    {"id", "Bahasa Indonesia"},
    {"ur", "اردو"},
    {"mn", "Монгол (Кирилл)"},
}};
// Always finds a table, so callers need no error path: "fr" gives the French one, while "", "EN"
// and "en-US" all give the Chinese one. The reference points into kTexts and stays valid for the
// whole run.
const MenuTexts& texts_for(std::string_view lang) {
  // Only an exact two-byte code selects a table; anything else is Chinese.
  for (const MenuTexts& t : kTexts)
    if (lang.size() == 2 && t.code == lang) return t;
  return kTexts[0];
}

// Looks for the id's position in kItemIds and takes the text at that position from t. The search
// is linear over 40 short strings and runs only while a menu is being built.
std::string_view item_text(const MenuTexts& t, std::string_view id) {
  for (size_t i = 0; i < kItemCount; ++i)
    if (kItemIds[i] == id) return t.items[i];
  // An unknown id becomes its own label, so a misspelt id in build_menu shows up in the menu
  // instead of failing. The view then refers to the caller's string, so it has to be copied while
  // that string is alive, as items() does at once.
  return id;
}

// Only the kind is set. A separator has no id and no text, so it is the same in every language and
// can't be told from another one.
MenuItem separator() { return MenuItem{.kind = MenuItemKind::Separator}; }

// The shell's own items show the same label in every language.
MenuItem predefined(std::string_view name, std::string_view label) {
  // The name goes into id, the same field that the program's items use. The kind is therefore what
  // tells a predefined "copy" from an item of the program, and it must be set here.
  return MenuItem{.kind = MenuItemKind::Predefined, .id = std::string(name), .text = std::string(label)};
}

// Takes the children by value and moves them on, so a caller that is done with its vector can hand
// it over without copying, as the Edit and Language submenus do. A submenu gets a title but no id:
// only the entries inside it are identified.
MenuItem submenu(std::string_view title, std::vector<MenuItem> children) {
  return MenuItem{.kind = MenuItemKind::Submenu, .text = std::string(title), .children = std::move(children)};
}

// The program's items by id, with separators where "-" stands.
std::vector<MenuItem> items(const MenuTexts& t, std::initializer_list<std::string_view> ids) {
  // Keeps the order of ids, so the lists in build_menu read like the finished submenu from top to
  // bottom.
  std::vector<MenuItem> out;
  for (std::string_view id : ids) {
    // Must be tested before the lookup: "-" isn't in kItemIds, so item_text would return it
    // unchanged and the menu would show an entry labelled with a dash.
    if (id == "-") {
      out.push_back(separator());
      continue;
    }
    MenuItem it{.id = std::string(id), .text = std::string(item_text(t, id))};
    // The one shortcut set in this file. It depends on the id and not on the text, so it is the
    // same in every language. In GTK's notation Primary stands for the main modifier, which is
    // Control on Linux, so the keys are Ctrl+Shift+B.
    if (id == "toggle-sidebar") it.accelerator = "<Primary><Shift>b";
    out.push_back(std::move(it));
  }
  return out;
}

}  // namespace

// Gives the label that the Edit submenu shows for the same language, with the same fallback: an
// unknown code yields the Chinese text.
std::string ai_settings_label(std::string_view lang) { return std::string(texts_for(lang).ai_settings); }

// The language travels inside the id: Japanese becomes "lang-ja". A click sends that id to the
// page like any other item and changes nothing by itself; the menus are rebuilt only when the
// change_language command runs.
shell::MenuItem lang_item(std::string_view code, std::string_view text) {
  return MenuItem{.id = "lang-" + std::string(code), .text = std::string(text)};
}

// Builds the complete bar anew on each call and keeps no state, so one result can be installed for
// the application and for several windows. Eight submenus are appended in a fixed order. The
// language affects texts and direction only; the ids stay the same, so code that reacts to them
// needn't know which language is shown.
shell::MenuDesc build_menu(std::string_view lang) {
  const MenuTexts& t = texts_for(lang);
  MenuDesc menu;
  // Takes nothing from t: the title is the product name and the entries are predefined ones with
  // fixed English labels, so this submenu looks the same after a language switch.
  menu.submenus.push_back(submenu(kProductName, {
      predefined("about", "About Nubo"), separator(), predefined("hide", "Hide"),
      predefined("hide_others", "Hide Others"), predefined("show_all", "Show All"), separator(),
      predefined("quit", "Quit")}));
  // "close-file" and "close" are different entries: in English the first reads "Close Tab" and the
  // second "Close Window". Both are items of the program, whereas "quit" is a predefined one in
  // the submenu before this.
  menu.submenus.push_back(submenu(t.titles[0], items(t, {
      "new", "open", "open-folder", "load-bib", "clear-bib", "close-file", "-", "save", "save-as", "-",
      "convert-md", "convert-html", "-", "close"})));
  // This submenu is put together from three sources, so it is collected in a vector first. The
  // predefined part keeps its English labels: a French menu titled "Édition" shows "Undo" above
  // "Rechercher".
  std::vector<MenuItem> edit = {predefined("undo", "Undo"), predefined("redo", "Redo"), separator(),
                                predefined("cut", "Cut"), predefined("copy", "Copy"), predefined("paste", "Paste"),
                                predefined("select_all", "Select All"), separator()};
  // The closing "-" supplies the separator above the AI settings entry. The list returned by
  // items() lives until the loop ends, so its elements can be moved out instead of copied.
  for (MenuItem& it : items(t, {"find", "replace", "-"})) edit.push_back(std::move(it));
  // Made by hand with its own text field. Passed through items(), the id would not be found and
  // would appear as the label.
  edit.push_back(MenuItem{.id = "ai-settings", .text = std::string(t.ai_settings)});
  menu.submenus.push_back(submenu(t.titles[1], std::move(edit)));
  // The ids here are the short names from kItemIds, and their order in the menu is independent of
  // the table: an entry can be moved within this list without touching any language's texts.
  menu.submenus.push_back(submenu(t.titles[2], items(t, {
      "bold", "italic", "code", "link", "-", "h1", "h2", "h3", "-", "quote", "ul", "ol", "task", "-",
      "formula", "image", "table", "hr"})));
  // "toggle-sidebar" receives its shortcut inside items(), so nothing more has to be set here. The
  // entries carry only id and text, with no mark for the view or theme in use.
  menu.submenus.push_back(submenu(t.titles[3], items(t, {
      "toggle-theme", "sync-scroll", "toggle-sidebar", "-", "view-split", "view-editor", "view-preview", "-",
      "close-workspace"})));
  std::vector<MenuItem> languages;
  // The names come from kLanguages and not from t, so a reader who can't understand the current
  // menu still recognizes their own language. The current one is not marked.
  for (const auto& [code, name] : kLanguages) languages.push_back(lang_item(code, name));
  menu.submenus.push_back(submenu(t.titles[4], std::move(languages)));
  // Predefined entries only: the title is translated, the labels are not.
  menu.submenus.push_back(submenu(t.titles[5], {
      predefined("minimize", "Minimize"), predefined("maximize", "Maximize"), separator(),
      predefined("fullscreen", "Full Screen")}));
  // "help" is an entry here as well as the sense of the title: it is at index 35 of the table,
  // where English has "Nubo Introduction". The four examples follow below the separator.
  menu.submenus.push_back(submenu(t.titles[6], items(t, {
      "help", "-", "nubo-example", "cite-example", "mermaid-example", "wiki-example"})));
  // Tests the requested code with the same exact match that texts_for uses, so direction and text
  // agree: "ar" gives Arabic from right to left, while "ar-EG" gives Chinese from left to right.
  // Another right-to-left language must be added here as well as to the tables.
  menu.rtl = lang == "ar" || lang == "ur";
  return menu;
}

// True for the main window and for labels that begin with the file window prefix. change_language
// asks this before it sets a window's menu, so a new kind of window with a bar must be admitted
// here or it keeps its old language.
bool has_menu_bar(std::string_view label) {
  return label == kMainLabel || label.starts_with(kFileWindowPrefix);
}

// Picks one window for a menu action by trying four sources in turn: the clicked window if it
// still exists, the last focused one on record, the one that has focus now, and finally the main
// window. The shell's functions are tested before they are called, so a shell that leaves them
// unset just moves on to the next source.
std::string menu_target(App& app, const std::string& clicked) {
  // The bar that was clicked belongs to the window the user works in.
  if (!clicked.empty() && app.shell.window_exists && app.shell.window_exists(clicked)) return clicked;
  // The recorded window is taken before the shell is asked about focus, so the loop below runs
  // only while nothing has been recorded.
  if (auto last = app.windows.last_focused.get()) return *last;
  // Both functions are needed, one to list the windows and one to test each; with either unset the
  // search is skipped. The first focused label in the shell's order is taken.
  if (app.shell.window_labels && app.shell.has_focus) {
    for (const std::string& l : app.shell.window_labels())
      if (app.shell.has_focus(l)) return l;
  }
  // A label is returned in every case, so on_menu_event needs no branch for "no window". With
  // clicked empty, nothing recorded and no focus, the action goes to the main window.
  return std::string(kMainLabel);
}

// Forwards the id unchanged as a "menu-action" event to a single window, unlike "lang-changed",
// which goes to all of them. No id is interpreted here, so a new menu entry needs no change in
// this function, only a receiver in the page that knows its id.
void on_menu_event(App& app, const std::string& label, const std::string& item_id) {
  app.shell.emit_to(menu_target(app, label), "menu-action", item_id);
}

}  // namespace nubo
