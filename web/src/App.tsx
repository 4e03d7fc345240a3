export default function App() {
  return (
    <main className="container">
      <h1>Velquarion Audio</h1>
    </main>
  );
}
